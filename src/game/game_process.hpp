// The game as a process of its own: starting it with its command line and
// the session in its environment, and the one slot that remembers the last
// game the launcher started so that the page can ask whether it still runs.
// The launcher never waits for the game, never reads its output and never
// ends it; every started game is reaped by a small waiting thread of its own
// as soon as it ends, so no finished game lingers as a zombie.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::game {

// The environment variables the game gets on top of the launcher's own.
inline constexpr const char* kLaunchTicketVariable = "VELLUMBROOK_LAUNCH_TICKET";
inline constexpr const char* kSessionTokenVariable = "VELLUMBROOK_NAKAMA_TOKEN";
inline constexpr const char* kRefreshTokenVariable = "VELLUMBROOK_NAKAMA_REFRESH";
inline constexpr const char* kLauncherPidVariable = "VELLUMBROOK_LAUNCHER_PID";

// A started game. Holding it lets the launcher ask whether the game still
// runs; dropping it only closes the handle, the game runs on.
class GameProcess {
 public:
  GameProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  GameProcess(GameProcess&& other) noexcept;
  GameProcess& operator=(GameProcess&& other) noexcept;
  ~GameProcess();

  pid_t pid() const { return pid_; }
  // Asks without waiting whether the process has ended; a query that fails
  // counts as ended.
  bool has_ended() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;  // the process's own descriptor, immune to pid reuse
};

// The process's own descriptor (immune to pid reuse), or -1 when it cannot
// be opened (the process has gone).
int open_process_descriptor(pid_t pid);

// What the player reads when the game cannot be started: the common errno
// values of starting a process in German; any other keeps the system's text.
std::string start_error_text(int err);

// Starts `exe` with `args` as its arguments, each one argument of the game
// exactly as given (no shell), in the launcher's working folder with its
// standard streams, default signal handling and no other open descriptors.
// The environment is the launcher's plus the launch ticket, both tokens
// (unchanged) and the launcher's process id. Fails with start_error_text of
// the system's error (also when a value holds a NUL byte, which no command
// line or environment can carry: EINVAL).
Result<GameProcess> spawn_game_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                       std::string_view session_token, std::string_view refresh_token,
                                       std::string_view launch_ticket);

// Puts the started game into the slot; a game the slot held before runs on,
// no longer tracked.
void store_game_process(GameProcess child);

// Whether the game in the slot still runs, asked without waiting. An empty
// slot gives false; a game that has ended (or cannot be asked) is taken out
// of the slot and gives false.
bool poll_game_process();

}  // namespace vb::game
