/*
 * Reads and validates the game's ipc.json, keeping only a file with a nonzero port and a nonempty
 * secret.
 */
#include "game/ipc_file.hpp"

#include "base/file_text.hpp"
#include "base/json/parse.hpp"
#include "game/locations.hpp"

namespace vb::game {

namespace {

std::uint16_t port_of(const json::Value* v) {
  if (v == nullptr) return 0;
  // Only the low 16 bits are kept, so 70000 gives 4464 and 65536 gives 0, which is then rejected.
  // A negative integer gives 0.
  if (const auto* i = v->if_int64(); i && *i >= 0) return static_cast<std::uint16_t>(*i & 0xFFFF);
  if (const auto* u = v->if_uint64()) return static_cast<std::uint16_t>(*u & 0xFFFF);
  return 0;
}

}  // namespace

std::optional<GameIpcFile> parse_game_ipc_file(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::nullopt;
  GameIpcFile file;
  file.port = port_of(doc->find("port"));
  if (const auto* secret = doc->find("secret"); secret && secret->is_string()) file.secret = *secret->if_string();
  if (file.port == 0 || file.secret.empty()) return std::nullopt;
  return file;
}

std::optional<GameIpcFile> read_game_ipc_file() {
  auto path = ipc_file_path();
  if (!path) return std::nullopt;
  auto text = read_file_bytes(*path, kMaxIpcFileBytes);
  // An unread, absent or non-UTF-8 file yields none before any parsing.
  if (!text || !*text || !is_valid_utf8(**text)) return std::nullopt;
  return parse_game_ipc_file(**text);
}

}  // namespace vb::game
