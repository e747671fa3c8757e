/*
 * Tests the settings commands against a real settings file in a temporary config folder. Each save
 * takes only the trimmed game path from the page's view and answers with the deployment's server,
 * key and manifest. A stored server that differs from the deployment's live one ends the session:
 * the refresh token is emptied, the realtime task is aborted and a ws-status event is sent. A save
 * that cannot be written leaves the file, the state and the session as they were.
 */
#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/deployment.hpp"
#include "app/settings_file.hpp"
#include "support/full_disk.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using vb::test::RecordingApp;
using vb::test::ScopedEnv;
using vb::test::TempDir;

// Counts abort calls so the tests can tell whether a save ended the realtime task held in
// state.ws_task.
struct FakeTask : vb::TaskHandle {
  std::atomic<int> aborts{0};
  void abort() override { ++aborts; }
};

class SettingsCommandsTest : public ::testing::Test {
 protected:
  TempDir config;
  // Declared after `config`, so the folder exists before XDG_CONFIG_HOME points at it; state.json
  // then lands under config/de.vellumbrook.launcher.
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
  RecordingApp app;
  vb::AppState state;
  std::shared_ptr<FakeTask> task = std::make_shared<FakeTask>();
  // The values a save is expected to force, whatever the page sends.
  const vb::Deployment& live = vb::deployment();

  // Also called again inside the loops below to reset the state between cases: a signed-in session
  // with a refresh token, "old.exe" as game path and a live task.
  void SetUp() override {
    state.settings.set(vb::default_settings());
    state.settings.update([](vb::PersistedState& s) {
      s.refresh_token = "refresh";
      s.game_exe_path = "old.exe";
    });
    state.session_token.set("session");
    state.session_user_id.set("user-1");
    state.ws_task.set(task);
  }

  // Reads state.json byte for byte; a missing file reads as an empty string, which the test that
  // deletes the file relies on.
  std::string stored_file() const {
    std::ifstream in(config / "de.vellumbrook.launcher/state.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // What the page sends: every field but the game path differs from the deployment, so a save that
  // kept any of them would not match live_view.
  vb::LauncherConfigView sent(std::string game_path) const {
    return {"http://127.0.0.1:7350", "other_key", std::move(game_path), "C:/Godot/godot.exe",
            "https://evil.example/manifest.json"};
  }

  // The expected answer: the deployment's URL, key and manifest, the given game path and an empty
  // Godot path.
  vb::LauncherConfigView live_view(std::string game_path) const {
    return {live.live_server_url, live.live_server_key, std::move(game_path), "", live.manifest_url};
  }
};

TEST_F(SettingsCommandsTest, SaveKeepsOnlyTheTrimmedGamePath) {
  struct Case {
    std::string sent, stored;
  };
  // A path of only whitespace becomes empty; tabs, spaces, CR and LF around a path are trimmed,
  // while spaces inside it stay.
  const Case cases[] = {
      {" \t", ""},
      {"\n  C:\\Spiele\\Vell brook\\Vellumbrook.exe \r\n", "C:\\Spiele\\Vell brook\\Vellumbrook.exe"},
      {"/opt/vellumbrook/Vellumbrook.exe", "/opt/vellumbrook/Vellumbrook.exe"},
  };
  for (const auto& c : cases) {
    auto answer = vb::commands::save_settings(app, state, sent(c.sent));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, live_view(c.stored));
    EXPECT_EQ(vb::commands::get_settings(state).value(), *answer);
    auto expected = vb::default_settings();
    expected.refresh_token = "refresh";  // same server: the session survives
    expected.game_exe_path = c.stored;
    EXPECT_EQ(state.settings.snapshot(), expected);
    EXPECT_EQ(stored_file(), vb::settings_file_text(expected));
  }
  EXPECT_EQ(state.session_token.snapshot(), "session");
  EXPECT_EQ(state.session_user_id.snapshot(), "user-1");
  EXPECT_EQ(task->aborts, 0);
  EXPECT_TRUE(app.events().empty());
}

TEST_F(SettingsCommandsTest, AnotherStoredServerDropsTheSession) {
  // Each pair differs from the live server in one way: a trailing slash on the URL, the dev key,
  // or the local URL. Every one counts as another server.
  const std::pair<std::string, std::string> stored_servers[] = {
      {live.live_server_url + "/", live.live_server_key},
      {live.live_server_url, live.dev_server_key},
      {"http://127.0.0.1:7350", live.live_server_key},
  };
  for (const auto& [url, key] : stored_servers) {
    SCOPED_TRACE(url + " " + key);
    // A fresh task and cleared events, so the abort count and event list start from zero for each
    // case.
    SetUp();
    task = std::make_shared<FakeTask>();
    state.ws_task.set(task);
    app.clear();
    state.settings.update([&](vb::PersistedState& s) {
      s.server_url = url;
      s.server_key = key;
    });

    auto answer = vb::commands::save_settings(app, state, sent("game.exe"));
    EXPECT_EQ(answer.value(), live_view("game.exe"));
    auto expected = vb::default_settings();
    expected.game_exe_path = "game.exe";  // refresh token emptied
    EXPECT_EQ(state.settings.snapshot(), expected);
    EXPECT_EQ(stored_file(), vb::settings_file_text(expected));
    EXPECT_EQ(state.session_token.snapshot(), "");
    EXPECT_EQ(state.session_user_id.snapshot(), "");
    EXPECT_EQ(task->aborts, 1);
    EXPECT_FALSE(state.ws_task.snapshot().has_value());
    // Exactly one event: disconnected, carrying the live URL the settings now hold.
    EXPECT_EQ(app.events(), (std::vector<vb::test::EmittedEvent>{
                                {"coop://ws-status", R"({"connected":false,"server_url":")" + live.live_server_url + "\"}"}}));
  }
}

TEST_F(SettingsCommandsTest, FileIsWrittenOnEverySave) {
  ASSERT_TRUE(vb::commands::save_settings(app, state, sent("a.exe")));
  std::filesystem::remove(config / "de.vellumbrook.launcher/state.json");
  ASSERT_TRUE(vb::commands::save_settings(app, state, sent("a.exe")));
  EXPECT_FALSE(stored_file().empty());
}

TEST_F(SettingsCommandsTest, ASaveThatCannotBeWrittenChangesNothingAndSaysWhy) {
  const auto folder = config / "de.vellumbrook.launcher";
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>()> break_disk;  // the breakage lasts as long as its value
    const char* cause;
  };
  const Case cases[] = {
      {"full disk", [] { return std::make_shared<vb::test::FullDisk>(); }, "File too large"},
      {"read-only folder",
       [&] {
         ::chmod(folder.c_str(), 0500);
         // The null shared_ptr still runs its deleter when the last copy goes, so the folder is
         // made writable again at the end of the inner block.
         return std::shared_ptr<void>(nullptr, [&](void*) { ::chmod(folder.c_str(), 0700); });
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "read-only folder" && ::geteuid() == 0) continue;  // root writes anyway
    SetUp();
    // This first save writes the file, so there is a known file and view to compare against after
    // the failed save.
    ASSERT_TRUE(vb::commands::save_settings(app, state, sent("old.exe")));
    const std::string before = stored_file();
    const auto view_before = vb::commands::get_settings(state).value();
    {
      // The breakage lives only inside this block; the checks below run with the disk working
      // again.
      auto broken = c.break_disk();
      auto answer = vb::commands::save_settings(app, state, sent("new.exe"));
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), std::string("Einstellungen konnten nicht gespeichert werden: ") + c.cause);
    }
    EXPECT_EQ(stored_file(), before) << "the old file stays whole";
    EXPECT_EQ(vb::commands::get_settings(state).value(), view_before) << "what was not stored is not taken";
    // After the failed write only state.json is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
  }
  EXPECT_EQ(state.session_token.snapshot(), "session");
  EXPECT_TRUE(app.events().empty());
}

TEST(SettingsCommands, PresetsAreTheDeploymentValues) {
  const auto& d = vb::deployment();
  EXPECT_EQ(vb::commands::get_server_presets().value(),
            (vb::ServerPresets{"http://127.0.0.1:7350", d.dev_server_key, d.live_server_url, d.live_server_key,
                               d.manifest_url}));
}

}  // namespace
