/*
 * Tests open_in_browser on a Unix host by putting a shell script named xdg-open on PATH in a
 * temporary folder. Each test then checks what the script recorded, whether shell syntax inside
 * the link was run, and whether the opener was left as an unreaped child. The failure cases check
 * that a missing opener, or one that cannot be run, surfaces as the system's error text.
 */
#include "commands/browser.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace {

// The error text, or "" on success.
std::string error_of(const vb::Status& s) { return s ? std::string() : s.error(); }

using vb::test::ScopedEnv;
using vb::test::TempDir;

std::string read_when_there(const std::filesystem::path& file) {
  // Polls up to 500 times at 10 ms, about five seconds, because the opener runs without being
  // waited for; if the file never appears, the read gives an empty string.
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Children of this process that ended and were never waited for.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only entries with purely numeric names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in stat is in parentheses and may itself hold spaces or ')', so parsing
    // starts after the last ')', where the state and the parent pid follow.
    const auto close = content.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(content.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

// A stand-in "xdg-open" on PATH records the arguments it receives.
TEST(Browser, OpenerGetsTheLinkAsOneArgumentAndIsNotOurChild) {
  TempDir bin;
  // The script writes the argument count and then each argument, each followed by '|', to a
  // temporary file and renames it, so read_when_there never reads a half-written file.
  const auto script = bin.write("xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args.tmp\"\n/bin/mv \"$0.args.tmp\" \"$0.args\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", bin.path().c_str());

  const std::string link = "https://www.vellumbrook.de/a?x=1&y=$(touch%20oops);'b'";
  ASSERT_TRUE(vb::commands::open_in_browser(link));
  // "1|" shows the whole link arrived as a single argument, and the missing oops file shows that
  // its $(...) and ';' were not run by a shell.
  EXPECT_EQ(read_when_there(bin / "xdg-open.args"), "1|" + link + "|");
  EXPECT_FALSE(std::filesystem::exists(bin / "oops"));
  // No zombie means the started opener was not left behind as an unreaped child of this process.
  EXPECT_EQ(zombie_children(), 0);
}

TEST(Browser, MissingOpenerFails) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  EXPECT_EQ(error_of(vb::commands::open_in_browser("https://www.vellumbrook.de")), "No such file or directory");
}

TEST(Browser, OpenerThatCannotRunFails) {
  TempDir bin;
  // An executable file whose content cannot be run must give the exec error text.
  const auto script = bin.write("xdg-open", "\x7f" "ELF garbage");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", bin.path().c_str());
  EXPECT_EQ(error_of(vb::commands::open_in_browser("https://www.vellumbrook.de")), "Exec format error");
}

}  // namespace
