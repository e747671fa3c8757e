/*
 * Tests the lookups of the game's locations: data folders taken from environment variables, the
 * game executable among ordered candidate paths, the project folder found by walking up from the
 * working and launcher folders, and the version string taken from version files or project.godot.
 * Cases set variables with ScopedEnv and stand in launcher and working folders with FakeFolders,
 * declared per case or per fixture. Most tests build real files under a TempDir, so the results
 * depend on what exists on disk and on whether a path is a file or a folder.
 */
#include "game/locations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fake_folders.hpp"
#include "support/temp_dir.hpp"

namespace {

using vb::game::Path;
using vb::test::FakeFolders;
using vb::test::ScopedEnv;
using vb::test::TempDir;

// A null pointer leaves the variable unset; the install folder follows LOCALAPPDATA, the ipc file
// follows APPDATA, and both then fall back to XDG_DATA_HOME and then HOME/.local/share.
struct EnvCase {
  const char* name;
  const char* localappdata;
  const char* appdata;
  const char* xdg;
  const char* home;
  std::optional<std::string> install;  // expected game_install_dir
  std::optional<std::string> ipc;      // expected ipc_file_path
};

TEST(GameLocations, DataFoldersFollowTheFirstUsableVariable) {
  // In the blank case LOCALAPPDATA " \t" and APPDATA U+3000 count as blank and XDG is unset, so
  // both paths land under /h/.local/share/Vellumbrook; with only " /l" set, the ipc path has no
  // source because LOCALAPPDATA is not among its variables.
  const EnvCase cases[] = {
      {"local and roaming", "/l", "/r", "/x", "/h", "/l/Vellumbrook/game", "/r/Vellumbrook/ipc.json"},
      {"xdg when windows vars unset", nullptr, nullptr, "/x", "/h", "/x/Vellumbrook/game", "/x/Vellumbrook/ipc.json"},
      {"blank variables skipped", " \t", "\u3000", nullptr, "/h",
       "/h/.local/share/Vellumbrook/game", "/h/.local/share/Vellumbrook/ipc.json"},
      {"leading blank kept", " /l", nullptr, nullptr, nullptr, " /l/Vellumbrook/game", std::nullopt},
      {"invalid utf-8 counts as unset", "/l\xff", nullptr, nullptr, "/h",
       "/h/.local/share/Vellumbrook/game", "/h/.local/share/Vellumbrook/ipc.json"},
      {"nothing usable", nullptr, "", "", " ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv l("LOCALAPPDATA", c.localappdata), a("APPDATA", c.appdata), x("XDG_DATA_HOME", c.xdg),
        h("HOME", c.home);
    auto install = vb::game::game_install_dir();
    auto ipc = vb::game::ipc_file_path();
    EXPECT_EQ(install ? std::optional(install->string()) : std::nullopt, c.install);
    EXPECT_EQ(ipc ? std::optional(ipc->string()) : std::nullopt, c.ipc);
  }
}

// Members are initialised in declaration order, so tmp must come first: LOCALAPPDATA then points
// at tmp/local, making install_exe() the first candidate, and the launcher folder is tmp/launcher.
class GameExeTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv local{"LOCALAPPDATA", (tmp / "local").c_str()};
  FakeFolders folders{tmp / "launcher", tmp / "elsewhere"};
  Path project = tmp.mkdir("project");

  Path install_exe() const { return tmp / "local/Vellumbrook/game/Vellumbrook.exe"; }
};

TEST_F(GameExeTest, ConfiguredPathWinsWhenItNamesAFile) {
  tmp.write("local/Vellumbrook/game/Vellumbrook.exe", "x");
  const Path mine = tmp.write("my game/Game.exe", "x");
  // The configured path is trimmed of the blanks and newline around it and wins even though the
  // install folder also holds an executable.
  EXPECT_EQ(vb::game::find_game_exe(" \n" + mine.string() + "  ", project), mine);
  // A folder or nothing at the configured path falls back to the candidates.
  EXPECT_EQ(vb::game::find_game_exe((tmp / "my game").string(), project), install_exe());
  EXPECT_EQ(vb::game::find_game_exe((tmp / "missing.exe").string(), project), install_exe());
}

TEST_F(GameExeTest, CandidatesAreTriedInOrder) {
  // Expected order: install folder, launcher folder, launcher/game, project/build, then the
  // project folder.
  const char* order[] = {
      "local/Vellumbrook/game/Vellumbrook.exe", "launcher/Vellumbrook.exe", "launcher/game/Vellumbrook.exe",
      "project/build/Vellumbrook.exe", "project/Vellumbrook.exe",
  };
  for (const char* rel : order) tmp.write(rel, "x");
  // Removing each file after it is found exposes the next candidate; once all are gone, nothing is
  // found.
  for (const char* rel : order) {
    EXPECT_EQ(vb::game::find_game_exe("", project), tmp / rel);
    std::filesystem::remove(tmp / rel);
  }
  EXPECT_EQ(vb::game::find_game_exe("", project), std::nullopt);
}

TEST_F(GameExeTest, FolderNamedLikeTheExecutableDoesNotCount) {
  tmp.mkdir("local/Vellumbrook/game/Vellumbrook.exe");
  tmp.write("project/Vellumbrook.exe", "x");
  EXPECT_EQ(vb::game::find_game_exe("", project), project / "Vellumbrook.exe");
  // Without a project folder, the only remaining candidate is a folder, so the result is empty.
  EXPECT_EQ(vb::game::find_game_exe("", std::nullopt), std::nullopt);
}

TEST_F(GameExeTest, UnknownLauncherFolderDropsItsCandidates) {
  FakeFolders none{std::nullopt, std::nullopt};
  tmp.write("launcher/Vellumbrook.exe", "x");
  // The test expects the file in tmp/launcher to go unfound while launcher and working folders are
  // unknown.
  EXPECT_EQ(vb::game::find_game_exe("", std::nullopt), std::nullopt);
}

TEST(ProjectDir, WorkingFolderAncestorsThenLauncherAncestors) {
  TempDir tmp;
  tmp.write("proj/project.godot", "");
  struct Case {
    const char* name;
    std::optional<std::string> working, launcher;
    bool found;
  };
  // Expected results: the working folder and up to two ancestors are searched, and the launcher
  // folder and up to four ancestors.
  const Case cases[] = {
      {"working folder itself", "proj", std::nullopt, true},
      {"grandparent of working folder", "proj/a/b", std::nullopt, true},
      {"three levels up is too far", "proj/a/b/c", std::nullopt, false},
      {"launcher four levels below", "other", "proj/a/b/c/d", true},
      {"launcher five levels below", "other", "proj/a/b/c/d/e", false},
      {"neither known", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Creates the folder under tmp and returns it, or gives nullopt when the case leaves that
    // folder unknown.
    auto at = [&](const std::optional<std::string>& rel) -> std::optional<Path> {
      return rel ? std::optional(tmp.mkdir(*rel)) : std::nullopt;
    };
    FakeFolders folders(at(c.launcher), at(c.working));
    auto found = vb::game::find_project_dir();
    EXPECT_EQ(found, c.found ? std::optional(tmp / "proj") : std::nullopt);
  }
}

TEST(ProjectDir, ProjectFileMustBeAFileLinksFollowed) {
  TempDir tmp;
  tmp.mkdir("a/b/project.godot");                 // a folder of that name
  tmp.write("real.godot", "");
  std::filesystem::create_symlink(tmp / "real.godot", tmp / "a/project.godot");
  FakeFolders folders(std::nullopt, tmp / "a/b");
  // a/b/project.godot is a folder and is skipped; a/project.godot is a link to a file and counts.
  EXPECT_EQ(vb::game::find_project_dir(), tmp / "a");
}

TEST(GameVersion, SourcesInOrder) {
  struct Case {
    const char* name;
    const char* exe_version;      // version.txt beside the executable, null = none
    const char* install_version;  // version.txt in the install folder
    const char* project_file;     // project.godot, null = no project folder
    bool with_exe;
    std::string expected;
  };
  // With an executable, the first usable source is the trimmed version.txt beside it, then the one
  // in the install folder, then config/version in project.godot. A missing line or a file that is
  // not UTF-8 gives "0.1.0" with an executable and "dev" without one, and no project folder gives
  // "". In `= """ a b"" `, the outer blanks are trimmed and then every quote at both ends is
  // removed, leaving " a b".
  const Case cases[] = {
      {"exe version trimmed", "  1.4.2\r\n", "9", "config/version=\"0.9.3\"", true, "1.4.2"},
      {"blank exe version falls to install", " \n", "2.0\n", nullptr, true, "2.0"},
      {"no exe: version files unused", "1.0", "2.0", "config/version=\"0.9.3\"\n", false, "0.9.3"},
      {"exe but no project", nullptr, nullptr, nullptr, true, ""},
      {"no exe, no project", nullptr, nullptr, nullptr, false, ""},
      {"quoted version", nullptr, nullptr, "[application]\r\nconfig/version=\"0.9.3\"\r\n", true, "0.9.3"},
      {"empty quotes", nullptr, nullptr, "config/version=\"\"", false, ""},
      {"quotes stripped, inner blanks kept", nullptr, nullptr, "config/version= \"\"\" a b\"\" ", false, " a b"},
      {"first matching line wins", nullptr, nullptr, "config/version=1\nconfig/version=2", false, "1"},
      {"indented line ignored, no exe", nullptr, nullptr, "  config/version=\"0.9.3\"", false, "dev"},
      {"indented line ignored, with exe", nullptr, nullptr, "  config/version=\"0.9.3\"", true, "0.1.0"},
      {"project file not utf-8", nullptr, nullptr, "config/version=\"\xe4\"", false, "dev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // Points the install folder into this case's tmp, so its version.txt is the one the case
    // writes.
    ScopedEnv local("LOCALAPPDATA", (tmp / "local").c_str());
    std::optional<Path> exe, project;
    if (c.with_exe) exe = tmp.write("bin/Vellumbrook.exe", "x");
    if (c.exe_version) tmp.write("bin/version.txt", c.exe_version);
    if (c.install_version) tmp.write("local/Vellumbrook/game/version.txt", c.install_version);
    if (c.project_file) project = tmp.write("proj/project.godot", c.project_file).parent_path();
    EXPECT_EQ(vb::game::detect_game_version(project, exe), c.expected);
  }
}

TEST(GameVersion, MissingProjectFileGivesFallback) {
  TempDir tmp;
  // With these variables unset, no install folder can supply a version, so only the fallbacks
  // remain; the executable path need not exist for "0.1.0" to be chosen.
  ScopedEnv local("LOCALAPPDATA", nullptr), xdg("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
  EXPECT_EQ(vb::game::detect_game_version(tmp.path(), std::nullopt), "dev");
  EXPECT_EQ(vb::game::detect_game_version(tmp.path(), tmp / "Vellumbrook.exe"), "0.1.0");
}

}  // namespace
