/*
 * Tests loading and saving the settings file against a private temporary configuration folder.
 * SetUp points XDG_CONFIG_HOME at that folder. TearDown restores the earlier value and removes the
 * folder, so each test starts with no file. Loading is checked for defaults, for stored addresses
 * and keys that are corrected and rewritten, for unusable files left untouched, and for the size
 * limit. Saving is checked for the exact eight-line form, its permissions and the absence of
 * leftover files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/deployment.hpp"
#include "app/settings_file.hpp"

namespace vb {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vb-settings-XXXXXX";
    // `mkdtemp` replaces the XXXXXX in place, so `tmpl` then holds the created folder's path.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    config_ = root_ / "config";
    // Read before `setenv` changes it. `old_` stays empty when the variable was unset, so TearDown
    // unsets it instead of setting an empty value.
    old_ = std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  fs::path file() const { return config_ / "de.vellumbrook.launcher" / "state.json"; }
  void put(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string contents() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Builds the exact text a save would write for these values, with the game path fixed and the
  // manifest defaulting to the deployment's, so tests compare whole file contents.
  static std::string stored(const std::string& url, const std::string& key, const std::string& token = "tok",
                            const std::string& godot = "", const std::string& manifest = deployment().manifest_url) {
    PersistedState s{url, key, token, "C:/game.exe", godot, manifest};
    return settings_file_text(s);
  }

  fs::path root_, config_;
  std::optional<std::string> old_;
};

TEST_F(SettingsFile, NoFileGivesDefaultsAndCreatesNothing) {
  const PersistedState s = load_settings_file();
  EXPECT_EQ(s, default_settings());
  EXPECT_EQ(s.server_url, deployment().live_server_url);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFile, FilesThatNeedNoCorrectionAreNotRewritten) {
  const auto& d = deployment();
  // An empty object and a file already holding the live address and key both load without a write:
  // content and modification time stay the same.
  for (const std::string& text : {std::string("{}"), stored(d.live_server_url, d.live_server_key)}) {
    put(text);
    const auto before = fs::last_write_time(file());
    const PersistedState s = load_settings_file();
    EXPECT_EQ(contents(), text);
    EXPECT_EQ(fs::last_write_time(file()), before);
    EXPECT_EQ(s.server_url, d.live_server_url);
  }
}

TEST_F(SettingsFile, StoredAddressAndKeyAreMovedToTheLiveService) {
  const auto& d = deployment();
  struct Case {
    std::string url, key;
    bool token_kept;
  };
  // The token is kept only for the legacy address, even with trailing slashes, paired with the dev
  // key, an empty key or the live key. Every other pair loses it, including the live address with
  // a trailing slash. Yet every case comes out with the live address and key.
  const Case cases[] = {
      {d.legacy_server_url, d.dev_server_key, true},
      {d.legacy_server_url + "///", d.dev_server_key, true},
      {d.legacy_server_url, "", true},
      {d.legacy_server_url, d.live_server_key, true},
      {d.legacy_server_url, "some_other_key", false},
      {d.live_server_url + "/", d.live_server_key, false},
      {"http://127.0.0.1:7350", d.live_server_key, false},
      {d.live_server_url, d.dev_server_key, false},
  };
  for (const auto& c : cases) {
    put(stored(c.url, c.key));
    const PersistedState s = load_settings_file();
    EXPECT_EQ(s.server_url, d.live_server_url) << c.url;
    EXPECT_EQ(s.server_key, d.live_server_key) << c.url << " " << c.key;
    EXPECT_EQ(s.refresh_token, c.token_kept ? "tok" : "") << c.url << " " << c.key;
    EXPECT_EQ(s.game_exe_path, "C:/game.exe");
    EXPECT_EQ(contents(), settings_file_text(s)) << "rewritten with the corrected values";
  }
}

TEST_F(SettingsFile, GodotPathOrManifestAloneCauseARewrite) {
  const auto& d = deployment();
  // A non-empty godot_exe_path is cleared, and a foreign manifest URL is replaced by the
  // deployment's. Either one alone forces a rewrite, and the token stays.
  put(stored(d.live_server_url, d.live_server_key, "tok", "/usr/bin/godot"));
  PersistedState s = load_settings_file();
  EXPECT_EQ(s.godot_exe_path, "");
  EXPECT_EQ(s.refresh_token, "tok");
  EXPECT_EQ(contents(), stored(d.live_server_url, d.live_server_key, "tok", ""));

  put(stored(d.live_server_url, d.live_server_key, "tok", "", "https://elsewhere.example/m.json"));
  s = load_settings_file();
  EXPECT_EQ(s.manifest_url, d.manifest_url);
  EXPECT_EQ(s.refresh_token, "tok");
  EXPECT_EQ(contents(), stored(d.live_server_url, d.live_server_key));
}

TEST_F(SettingsFile, UnusableFilesGiveDefaultsAndStayAsTheyWere) {
  const auto& d = deployment();
  const std::string good = stored("http://127.0.0.1:7350", d.dev_server_key);
  // Each is refused whole: a null or numeric member, a duplicate key, text after the object, a
  // non-object top level, invalid UTF-8, nesting 200 or 128 deep, an empty file, and one byte over
  // the size limit. Each gives the defaults and leaves the file's bytes as they were.
  const std::string broken[] = {
      R"({"server_url":null,"refresh_token":"tok"})",
      R"({"refresh_token":5})",
      R"({"refresh_token":"a","refresh_token":"b"})",
      good + "x",
      good + "\n{}",
      R"(["a","b","tok","","",""])",
      "null",
      std::string("{\"refresh_token\":\"\xFF\"}"),
      std::string(200, '[') + std::string(200, ']'),
      // 128 levels counting the outer object, inside a member the record does not know.
      R"({"refresh_token":"tok","theme":)" + std::string(127, '[') + std::string(127, ']') + "}",
      "",
      // Beyond the size limit, however well-formed.
      good + std::string(kMaxSettingsFileBytes - good.size() + 1, ' '),
  };
  for (const auto& text : broken) {
    put(text);
    const PersistedState s = load_settings_file();
    EXPECT_EQ(s, default_settings()) << text;
    EXPECT_EQ(contents(), text);
  }
}

TEST_F(SettingsFile, AFileOfExactlyTheSizeLimitIsRead) {
  const auto& d = deployment();
  const std::string live = stored(d.live_server_url, d.live_server_key);
  // Padded to exactly `kMaxSettingsFileBytes`; together with the one-byte-over case, this pins the
  // limit as inclusive.
  put(live + std::string(kMaxSettingsFileBytes - live.size(), '\n'));
  EXPECT_EQ(load_settings_file().refresh_token, "tok");
}

TEST_F(SettingsFile, UnknownMembersAreIgnoredAndGoneAfterTheNextWrite) {
  const auto& d = deployment();
  // Unknown members, nested ones too, are read past; the next save writes only the known fields.
  put(R"({"theme":"dark","server_url":")" + d.live_server_url + R"(","refresh_token":"tok","nested":{"a":[1]}})");
  PersistedState s = load_settings_file();
  EXPECT_EQ(s.refresh_token, "tok");
  ASSERT_TRUE(save_settings_file(s));
  EXPECT_EQ(contents().find("theme"), std::string::npos);
  EXPECT_EQ(contents(), settings_file_text(s));
}

TEST_F(SettingsFile, WrittenFormHasEightLinesAndIsPrivate) {
  PersistedState s = default_settings();
  // A quote and a backslash check the escaping of the written form.
  s.refresh_token = "r\"t\\";
  s.game_exe_path = "/opt/Vellumbrook/Vellumbrook.exe";
  ASSERT_TRUE(save_settings_file(s));
  const auto& d = deployment();
  EXPECT_EQ(contents(), "{\n"
                        "  \"server_url\": \"" + d.live_server_url + "\",\n"
                        "  \"server_key\": \"" + d.live_server_key + "\",\n"
                        "  \"refresh_token\": \"r\\\"t\\\\\",\n"
                        "  \"game_exe_path\": \"/opt/Vellumbrook/Vellumbrook.exe\",\n"
                        "  \"godot_exe_path\": \"\",\n"
                        "  \"manifest_url\": \"" + d.manifest_url + "\"\n"
                        "}");
  // Owner-only access: 0600 for the file and 0700 for its folder.
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(load_settings_file(), s);
}

TEST_F(SettingsFile, ReadFailuresAreSilentWriteFailuresSayWhy) {
  // The configuration folder is a file: nothing can be created; reading
  // gives the defaults, writing answers the system's text.
  std::ofstream(config_.string()) << "";
  EXPECT_FALSE(settings_file_path());
  auto saved = save_settings_file(default_settings());
  ASSERT_FALSE(saved);
  // The system's strerror text for ENOTDIR, passed on unchanged.
  EXPECT_EQ(saved.error(), "Not a directory");
  EXPECT_EQ(load_settings_file(), default_settings());

  // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // HOME points inside `root_`, so anything the path lookup creates is removed with it in
  // TearDown.
  const fs::path home = root_ / "home";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
  EXPECT_EQ(settings_file_path().value(), home / ".config/de.vellumbrook.launcher/state.json");
  ::setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace vb
