/*
 * Drives the fake game and reads what it did, all through files in one data folder. script writes
 * fake-game.json, which each game reads to choose its answers; the games append JSON lines to
 * fake-game.jsonl, and starts, commands and ready re-read that whole journal on every call, so
 * they always see the latest lines. end_all and the destructor take the process ids from the start
 * entries and kill only those that still run the fake game program.
 */
#include "fake_game.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json/parse.hpp"
#include "base/json/write.hpp"

namespace vb::test {

// VB_FAKE_GAME is a macro holding the path of the built program; kill_if_fake_game compares
// process executables against its file name.
std::filesystem::path fake_game_program() { return VB_FAKE_GAME; }

namespace {

// Yields an empty string for a null pointer or a value that is not a string, so a missing member
// and an empty one read alike.
std::string text_of(const json::Value* v) { return v && v->if_string() ? *v->if_string() : std::string(); }

// Yields 0 when "pid" is missing or not an integer.
pid_t pid_of(const json::Value& entry) {
  const auto* pid = entry.find("pid");
  return pid && pid->if_int64() ? static_cast<pid_t>(*pid->if_int64()) : 0;
}

// The journal's entries of one kind.
std::vector<json::Value> entries(const std::filesystem::path& folder, std::string_view event) {
  std::vector<json::Value> out;
  std::ifstream in(folder / "fake-game.jsonl");
  // A missing journal gives no lines and so an empty list; a line that does not parse, such as one
  // still half written, is skipped.
  for (std::string line; std::getline(in, line);) {
    auto entry = json::parse(line);
    if (entry && text_of(entry->find("event")) == event) out.push_back(std::move(*entry));
  }
  return out;
}

// Only a fake game: the id of one that ended long ago may be another's now.
void kill_if_fake_game(pid_t pid) {
  std::error_code ec;
  // Reads /proc/<pid>/exe. Any error, such as the process being gone or the link being unreadable,
  // means no kill. Only the file name is compared, not the full path.
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (!ec && exe.filename() == fake_game_program().filename()) ::kill(pid, SIGKILL);
}

}  // namespace

FakeGameFiles::~FakeGameFiles() {
  // Kills without waiting; end_all is the variant that waits until the processes are gone.
  for (const auto& start : starts()) kill_if_fake_game(start.pid);
}

bool FakeGameFiles::end_all() const {
  const auto games = starts();
  for (const auto& start : games) kill_if_fake_game(start.pid);
  // 1000 polls of 10 ms each give the 10 s limit.
  for (int i = 0; i < 1000; ++i) {
    // process_exists also counts zombies, so this waits until every killed game has been reaped.
    if (std::ranges::none_of(games, [](const FakeGameStart& s) { return process_exists(s.pid); })) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void FakeGameFiles::script(const std::map<std::string, std::string>& replies,
                           std::optional<std::chrono::milliseconds> exit_after) const {
  json::ObjectBuilder kinds;
  for (const auto& [action, kind] : replies) kinds.set(action, kind);
  json::ObjectBuilder script;
  script.set("replies", kinds);
  if (exit_after) script.set("exit_after_ms", static_cast<std::int64_t>(exit_after->count()));
  std::filesystem::create_directories(folder_);
  // The file is truncated on every call, so an exit_after given earlier is dropped when this call
  // gives none.
  std::ofstream(folder_ / "fake-game.json", std::ios::binary | std::ios::trunc) << script.dump();
}

std::vector<FakeGameStart> FakeGameFiles::starts() const {
  std::vector<FakeGameStart> out;
  for (const auto& entry : entries(folder_, "start")) {
    // A start entry without a usable pid yields pid 0.
    FakeGameStart start{.pid = pid_of(entry)};
    if (const auto* args = entry.find("args"); args && args->if_array()) {
      for (const auto& arg : *args->if_array()) start.args.push_back(text_of(&arg));
    }
    if (const auto* env = entry.find("env"); env && env->if_object()) {
      for (const auto& [name, value] : *env->if_object()) {
        // A null or non-string value, which the game writes for an unset variable, becomes
        // nullopt.
        start.env[name] = value.if_string() ? std::optional(*value.if_string()) : std::nullopt;
      }
    }
    out.push_back(std::move(start));
  }
  return out;
}

std::vector<FakeGameCommand> FakeGameFiles::commands() const {
  std::vector<FakeGameCommand> out;
  for (const auto& entry : entries(folder_, "command")) {
    const auto* authorized = entry.find("authorized");
    // Counts as authorized only for a JSON true; a missing member or one that is not a bool is
    // false.
    out.push_back({.pid = pid_of(entry),
                   .authorized = authorized && authorized->if_bool() && *authorized->if_bool(),
                   .body = text_of(entry.find("body"))});
  }
  return out;
}

std::vector<pid_t> FakeGameFiles::ready() const {
  std::vector<pid_t> out;
  for (const auto& entry : entries(folder_, "ready")) out.push_back(pid_of(entry));
  return out;
}

bool FakeGameFiles::wait_ready(std::size_t count) const {
  for (int i = 0; i < 1000; ++i) {
    // Re-reads the whole journal on each poll, so a game that became ready between polls is seen
    // on the next one.
    if (ready().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// kill with signal 0 only checks the process. Success, or a failure other than ESRCH (EPERM, for
// example), both count as the process existing.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace vb::test
