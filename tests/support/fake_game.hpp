// The fake game (fake_game_main.cpp) as the tests use it: its program, how
// it is told to answer, and the journal of what each fake game that started
// in a data folder received.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace vb::test {

// The built fake game.
std::filesystem::path fake_game_program();

struct FakeGameStart {
  pid_t pid = 0;
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;  // the four VELLUMBROOK_* variables
};

struct FakeGameCommand {
  pid_t pid = 0;
  bool authorized = false;
  std::string body;  // as it came
};

// The fake game's files in one game data folder (the folder of "ipc.json").
// While it exists, fake games end with the thread that started them; going
// away, it ends every fake game still running that started there.
class FakeGameFiles {
 public:
  explicit FakeGameFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~FakeGameFiles();
  FakeGameFiles(const FakeGameFiles&) = delete;
  FakeGameFiles& operator=(const FakeGameFiles&) = delete;

  // How the games answer from now on: action -> "ok", "refuse", "string",
  // "garbage", "error", "slow", "silent" or "close"; games started from now on
  // end after `exit_after`.
  void script(const std::map<std::string, std::string>& replies,
              std::optional<std::chrono::milliseconds> exit_after = std::nullopt) const;

  std::vector<FakeGameStart> starts() const;
  std::vector<FakeGameCommand> commands() const;
  // The games that have written the interface file, in order.
  std::vector<pid_t> ready() const;

  // Waits up to 10 s until `count` games are ready; false when they are not.
  bool wait_ready(std::size_t count) const;

  // Ends every game that started here and waits up to 10 s until none of
  // them is left, not even as a zombie; false when one is.
  bool end_all() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  ScopedEnv ends_with_parent_{"FAKE_GAME_ENDS_WITH_PARENT", "1"};
};

// True while a process of this id exists, a zombie included.
bool process_exists(pid_t pid);

}  // namespace vb::test
