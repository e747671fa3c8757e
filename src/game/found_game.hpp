// A game the launcher did not start but found through its interface file
// (the launcher reopened while the game runs, or the game started another
// way). Once the game has answered a ping, the process that listens on the
// file's port is remembered by its process descriptor; until that process
// ends or the file changes, asking whether the game still runs costs a
// look at the file's stamp and at the process, not a request to the game.
// A ping still confirms the game now and then, so a game that stays alive
// but no longer answers reads as ended after a while.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace vb::game {

// How long a found game counts as running on the strength of its process
// alone before it is asked again.
inline constexpr std::chrono::seconds kFoundGameReconfirm{30};

// What identifies one writing of the interface file.
struct FileStamp {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, none when it cannot be looked at.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// The process of this user that listens on TCP `port` (IPv4 or IPv6), found
// through /proc: the socket was made by this user and is held by a process
// whose user ids are all this user's. None when no such process can be seen,
// also when another user's program listens there.
std::optional<pid_t> listener_pid(std::uint16_t port);

// True when the game found with this file stamp is known to run: its
// process has not ended and its last answer is younger than the reconfirm
// period. False means: read the file and ping again.
bool found_game_still_runs(const FileStamp& stamp, std::chrono::steady_clock::time_point now);

// The game of the file with `stamp` has answered a ping on `port`:
// remember its listening process, if it can be found.
void remember_found_game(const FileStamp& stamp, std::uint16_t port, std::chrono::steady_clock::time_point now);

// No found game any more (no file, no answer).
void forget_found_game();

}  // namespace vb::game
