// The running game's interface file "ipc.json": the port of its local
// command endpoint and the secret the launcher must show there. The game
// writes it; the launcher only reads it, afresh at every use.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vb::game {

struct GameIpcFile {
  std::uint16_t port = 0;
  std::string secret;

  bool operator==(const GameIpcFile&) const = default;
};

// Reads the file's text: one JSON value, white space around it allowed. The
// port is the low 16 bits of the top-level object's `port` when that is a
// non-negative integer; the secret is its `secret` when that is a string.
// None when the text is not JSON, the port comes out 0 or the secret empty.
std::optional<GameIpcFile> parse_game_ipc_file(std::string_view text);

// The game writes a port and a secret; a file beyond this is not read.
inline constexpr std::uint64_t kMaxIpcFileBytes = 64 * 1024;

// The usable interface file at ipc_file_path(), or none (no path, missing,
// unreadable, larger than kMaxIpcFileBytes, not UTF-8, not usable).
std::optional<GameIpcFile> read_game_ipc_file();

}  // namespace vb::game
