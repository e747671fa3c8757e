// An install killed at any moment, or stopped by an install folder that
// cannot be moved, leaves one whole version that runs; the next run clears
// what the stopped one left.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game/install_fixture.hpp"

namespace vb::test {
namespace {

extern "C" char** environ;

// One line from the probe, or "" when it ended or stayed silent for 30 s.
std::string read_line(int fd) {
  std::string line;
  for (char c; line.empty() || line.back() != '\n';) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0 || ::read(fd, &c, 1) != 1) return line;
    line += c;
  }
  line.pop_back();
  return line;
}

class InstallCrashTest : public InstallTest {
 public:
  // Starts an install in a process of its own (the install probe, with
  // `options` after the manifest address); answers its pid and the reading
  // end of its output.
  std::pair<pid_t, int> start_probe(const std::vector<std::string>& options) {
    std::vector<std::string> args{VB_INSTALL_PROBE, server.url("/manifest.json")};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    return {pid, out[0]};
  }

  // Ends the child with SIGKILL and checks that it was killed, not ended.
  static void kill_child(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }

  static void reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  bool exists(const char* name) const { return fs::exists(fs::symlink_status(vellumbrook_dir() / name)); }

  // Whether the file system here trades two folders in one step.
  bool can_exchange() const {
    const fs::path a = home / "exchange-a", b = home / "exchange-b";
    fs::create_directories(a);
    fs::create_directories(b);
    const bool ok = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    fs::remove_all(a);
    fs::remove_all(b);
    return ok;
  }
};

TEST_F(InstallCrashTest, KilledWhileUnpackingOrSwappingOneWholeVersionStaysAndRuns) {
  struct Case {
    const char* name;
    std::string point;          // as the probe names it
    int occurrence;             // the how-manieth time the point is reached
    std::string installed;      // the version in the install folder after the kill
    std::vector<const char*> left;  // what the killed run left beside it
  };
  const Case cases[] = {
      {"while unpacking", "entry-unpacked", 2, "1.0.0", {"game_staging", "game_staging.download.zip"}},
      {"before the swap", "before-swap", 1, "1.0.0", {"game_staging"}},
      {"old version moved aside", "old-moved-aside", 1, "1.3.0", {"game_staging"}},
      {"new version in place", "new-activated", 1, "1.3.0", {"game.backup"}},
  };
  publish({.version = "1.3.0", .zip = game_zip("1.3.0")});
  const bool exchange = can_exchange();
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    if (c.point == "old-moved-aside" && !exchange) {
      // Without an exchange the old version waits as the backup for the next run.
      c.installed = "";
      c.left = {"game.backup", "game_staging"};
    }
    fs::remove_all(install_dir());
    install_by_hand("1.0.0");

    auto [pid, report] = start_probe({"--stop-at", c.point, std::to_string(c.occurrence)});
    const std::string line = read_line(report);
    ::close(report);
    EXPECT_EQ(line, "reached");
    kill_child(pid);

    if (c.installed.empty()) EXPECT_FALSE(exists("game"));
    else expect_installed(c.installed);
    for (const char* name : c.left) EXPECT_TRUE(exists(name)) << name;

    // The next run clears what the killed one left and installs.
    ASSERT_TRUE(install());
    expect_installed("1.3.0");
    expect_no_leftovers();
  }
}

TEST_F(InstallCrashTest, LeftoversOfAStoppedRunAreClearedEvenWhenTheNextRunFails) {
  // Each state is what a run stopped at some moment leaves; the next run
  // then fails at its download.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> folders;  // folder name, version in it
    bool archive;                                             // a (partial) download lies beside them
    std::string installed;
  };
  const Case cases[] = {
      {"stopped while downloading", {{"game", "1.0.0"}}, true, "1.0.0"},
      {"stopped while unpacking", {{"game", "1.0.0"}, {"game_staging", "1.3.0"}}, true, "1.0.0"},
      {"stopped between the two renames", {{"game.backup", "1.0.0"}, {"game_staging", "1.3.0"}}, false, "1.0.0"},
      {"stopped after the exchange", {{"game", "1.3.0"}, {"game_staging", "1.0.0"}}, false, "1.3.0"},
      {"stopped before removing the backup", {{"game", "1.3.0"}, {"game.backup", "1.0.0"}}, false, "1.3.0"},
  };
  publish({.version = "1.4.0", .zip = game_zip("1.4.0"), .download_path = "/fehlt.zip"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(vellumbrook_dir());
    for (const auto& [folder, version] : c.folders) {
      for (const auto& [name, content] : game_files(version)) home.write(vellumbrook_dir() / folder / name, content);
      home.write(vellumbrook_dir() / folder / "version.txt", std::string(version) + "\n");
      fs::permissions(vellumbrook_dir() / folder / "Vellumbrook.exe", fs::perms::owner_exec, fs::perm_options::add);
    }
    if (c.archive) home.write(vellumbrook_dir() / "game_staging.download.zip", "PK");

    EXPECT_EQ(error_of(install()), "Download fehlgeschlagen (HTTP 404).");
    expect_installed(c.installed);
    expect_no_leftovers();
  }
}

TEST_F(InstallCrashTest, AnInstallFolderThatCannotBeMovedKeepsTheOldVersion) {
  install_by_hand("1.0.0");
  publish({.version = "1.3.0", .zip = game_zip("1.3.0")});
  const fs::path parent = vellumbrook_dir();

  // Right before the swap the folder holding the install becomes read-only,
  // for a user whom permissions bind (the probe leaves root for nobody).
  std::vector<std::string> options{"--read-only-at-swap", parent.string()};
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::lchown(home.path().c_str(), kNobody, kNobody), 0);
    options.insert(options.end(), {"--user", std::to_string(kNobody)});
  }
  auto [pid, report] = start_probe(options);
  const std::string line = read_line(report);
  ::close(report);
  reap(pid);
  ::chmod(parent.c_str(), 0755);
  if (line.starts_with("skip:")) GTEST_SKIP() << line.substr(5);

  EXPECT_EQ(line, "error:Bestehende Installation ist gesperrt (bitte Spiel schliessen): Permission denied");
  expect_installed("1.0.0");

  // Once the folder can be changed again, the next run installs and clears up.
  ASSERT_TRUE(install());
  expect_installed("1.3.0");
  expect_no_leftovers();
}

}  // namespace
}  // namespace vb::test
