// The update manifest's reader, the game status the page shows and the
// progress record of the installer.
#include "game/game_status.hpp"

#include <gtest/gtest.h>

#include "game/install_fixture.hpp"
#include "game/manifest.hpp"
#include "game/update_progress.hpp"

namespace vb::test {
namespace {

using game::RemoteManifest;

// Keys that are absent fall back to empty or zero, so "{}" yields an empty manifest. Strings keep
// their spaces. Unknown keys of any type are ignored. A size must be a plain non-negative integer
// literal that fits 64 bits, so 2^64, exponents and fractions fail. Duplicate keys, trailing
// content, a non-object and an empty body are errors.
TEST(RemoteManifestReading, TakesTheFiveKeysStrictly) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<RemoteManifest> manifest;  // none: invalid
  };
  const Case cases[] = {
      {"all keys", R"({"version":"1.2.0","download_url":"https://x/g.zip","sha256":"AB","size_bytes":18446744073709551615,"changelog":" neu "})",
       RemoteManifest{"1.2.0", "https://x/g.zip", "AB", 18446744073709551615ull, " neu "}},
      {"empty object", "{}", RemoteManifest{}},
      {"values kept as written", R"({"version":"  1.2.0 "})", RemoteManifest{.version = "  1.2.0 "}},
      {"unknown keys of any kind", R"({"extra":[1,{"a":null}],"version":"1","mirror":null})", RemoteManifest{.version = "1"}},
      {"white space after", "{\"version\":\"1\"} \t\r\n", RemoteManifest{.version = "1"}},
      {"null version", R"({"version":null})", std::nullopt},
      {"number as version", R"({"version":1.2})", std::nullopt},
      {"negative size", R"({"size_bytes":-1})", std::nullopt},
      {"fractional size", R"({"size_bytes":1.5})", std::nullopt},
      {"size with exponent", R"({"size_bytes":1e3})", std::nullopt},
      {"size beyond 64 bits", R"({"size_bytes":18446744073709551616})", std::nullopt},
      {"size as text", R"({"size_bytes":"1000"})", std::nullopt},
      {"repeated key", R"({"version":"1","version":"2"})", std::nullopt},
      {"second value after it", R"({"version":"1"} {})", std::nullopt},
      {"text after it", R"({"version":"1"}x)", std::nullopt},
      {"not an object", R"(["1.2.0"])", std::nullopt},
      {"empty body", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto manifest = game::parse_remote_manifest(c.body);
    if (c.manifest) {
      EXPECT_EQ(manifest, *c.manifest) << c.name << ": " << error_of(manifest);
    } else {
      // Invalid cases only require some error message; its wording is not fixed.
      EXPECT_NE(error_of(manifest), "") << c.name;
    }
  }
}

class GameStatusTest : public InstallTest {
 public:
  game::GameStatus status(std::string manifest_url, std::string exe_path = "") {
    // The settings pair is the executable path first, then the manifest address; both reach
    // compute_game_status unchanged.
    return await(app.runtime(), game::compute_game_status(*http, {std::move(exe_path), std::move(manifest_url)}));
  }
  std::string manifest_url() const { return server.url("/manifest.json"); }
  // Each call replaces the route, so every case serves only its own manifest.
  void serve_manifest(std::string body, int status = 200) { route("/manifest.json", Reply{status, {}, std::move(body)}); }
};

TEST_F(GameStatusTest, WithoutAnExecutableTheManifestDecidesTheLabel) {
  struct Case {
    const char* name;
    std::optional<std::string> manifest;  // none: 404
    std::string url_setting;              // "" means the server's manifest
    bool update_available;
    std::string remote_version;
    std::string label;
  };
  const std::string missing_label = "Vellumbrook.exe oder Godot-Pfad in Einstellungen setzen";
  // Without an executable the mode is always "missing". An update is offered only when the
  // manifest is valid and has both a non-blank version and a download URL. An invalid manifest
  // reports no remote version even though it names one. A blank address setting sends no request
  // at all.
  const Case cases[] = {
      {"offer", R"({"version":"1.2.0","download_url":"https://x/g.zip"})", "", true, "1.2.0",
       "Spiel v1.2.0 bereit zum Download"},
      {"version only", R"({"version":"1.2.0"})", "", false, "1.2.0", missing_label},
      {"blank version", R"({"version":" ","download_url":"https://x/g.zip"})", "", false, "", missing_label},
      {"invalid manifest", R"({"version":"1.2.0","download_url":"https://x/g.zip","size_bytes":-1})", "", false, "",
       missing_label},
      {"manifest missing", std::nullopt, "", false, "", missing_label},
      {"no address", R"({"version":"1.2.0","download_url":"https://x/g.zip"})", " \t ", false, "", missing_label},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.manifest) serve_manifest(*c.manifest);
    else serve_manifest("nicht da", 404);
    const auto requests_before = request_count();
    const auto s = status(c.url_setting.empty() ? manifest_url() : c.url_setting);
    // One request when the server's address is used, none when the setting is blank.
    EXPECT_EQ(request_count(), requests_before + (c.url_setting.empty() ? 1 : 0));
    EXPECT_EQ(s.mode, "missing");
    EXPECT_FALSE(s.ready);
    EXPECT_EQ(s.resolved_exe, "");
    EXPECT_EQ(s.update_available, c.update_available);
    EXPECT_EQ(s.remote_version, c.remote_version);
    EXPECT_EQ(s.status_label, c.label);
  }
}

TEST_F(GameStatusTest, AnyOtherOfferedVersionIsAnUpdate) {
  const auto exe = home.write("spiel/Vellumbrook.exe", "x");
  struct Case {
    std::string installed;
    std::string offered;
    bool update_available;
  };
  // The offered version is trimmed before comparing, so " 1.2.0 " matches. Any other text counts
  // as an update, whether older, newer or differing only in case ("v" vs "V"). The installed
  // version comes from version.txt with its newline dropped.
  const Case cases[] = {
      {"1.2.0", " 1.2.0 ", false},
      {"1.2.0", "1.1.0", true},
      {"1.2.0", "1.3.0", true},
      {"v1.2.0", "V1.2.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed + " / " + c.offered);
    home.write("spiel/version.txt", c.installed + "\n");
    serve_manifest(R"({"version":")" + c.offered + R"(","download_url":"https://x/g.zip"})");
    // The surrounding spaces of the executable path are trimmed away, as resolved_exe shows.
    const auto s = status(manifest_url(), " " + exe.string() + " ");
    EXPECT_EQ(s.mode, "release");
    EXPECT_TRUE(s.ready);
    EXPECT_EQ(s.resolved_exe, exe.string());
    EXPECT_EQ(s.local_version, c.installed);
    EXPECT_EQ(s.update_available, c.update_available);
    EXPECT_EQ(s.status_label, "Spiel bereit (Build)");
  }
}

TEST_F(GameStatusTest, WritesTwelveKeysInOrderWithTheManifestValuesAsTheyCome) {
  // No executable is given, yet the project.godot in the fixture's home supplies
  // resolved_project_dir and its config/version gives local_version "0.9.3".
  const auto project = home.write("work/project.godot", "config/version=\"0.9.3\"\n").parent_path();
  serve_manifest(R"({"version":" 1.2.0","download_url":" https://x/g.zip ","sha256":" ABCdef ","size_bytes":77,"changelog":"  Neu!\n"})");
  const auto s = status(manifest_url());
  // Version, download URL and SHA-256 are trimmed for the status, but the changelog keeps its
  // spaces and newline. The size passes through as a number, and the key order is fixed.
  EXPECT_EQ(json::to_json(s),
            R"({"mode":"missing","ready":false,"resolved_exe":"","resolved_project_dir":")" + project.string() +
                R"(","local_version":"0.9.3","remote_version":"1.2.0","update_available":true,)"
                R"("remote_changelog":"  Neu!\n","remote_download_url":"https://x/g.zip","remote_sha256":"ABCdef",)"
                R"("remote_size_bytes":77,"status_label":"Spiel v1.2.0 bereit zum Download"})");
}

TEST_F(GameStatusTest, PathsThatAreNotUnicodeAreShownWithReplacementCharacters) {
  const auto exe = home.write("spiel-\xff/Vellumbrook.exe", "x");
  const auto s = status("", exe.string());
  // The 0xFF byte is not valid UTF-8 and is shown as U+FFFD, encoded EF BF BD.
  EXPECT_EQ(s.resolved_exe, (home / "spiel-\xEF\xBF\xBD/Vellumbrook.exe").string());
}

TEST(UpdateProgressRecord, PercentSaturatesAndIsCapped) {
  struct Case {
    const char* stage;
    std::uint64_t downloaded, total;
    unsigned percent;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Percent is downloaded*100/total, floored (999 gives 99) and capped at 100 (1500 gives 100). A
  // total of 0 gives 0, and "done" gives 100 whatever the counts. For kMax/2 of kMax, the product
  // would wrap; saturating it to kMax gives kMax/kMax = 1.
  const Case cases[] = {
      {"downloading", 0, 1000, 0},        {"downloading", 999, 1000, 99},
      {"downloading", 1000, 1000, 100},   {"downloading", 1500, 1000, 100},
      {"downloading", 5, 0, 0},           {"verifying", 0, 0, 0},
      {"done", 0, 0, 100},                {"error", 0, 1000, 0},
      {"downloading", kMax / 2, kMax, 1},  // the product saturates instead of wrapping to a small number
  };
  for (const auto& c : cases)
    EXPECT_EQ(game::progress_percent(c.stage, c.downloaded, c.total), c.percent)
        << c.stage << " " << c.downloaded << "/" << c.total;

  RecordingApp app;
  // 512*100/2048 = 25, which is the percent the single event carries.
  game::emit_progress(app, "downloading", 512, 2048, "Lade v1.0 herunter ...");
  EXPECT_EQ(app.events(), (std::vector<EmittedEvent>{
                              {"updater://progress", R"({"stage":"downloading","downloaded_bytes":512,)"
                                                     R"("total_bytes":2048,"percent":25,"message":"Lade v1.0 herunter ..."})"}}));
}

}  // namespace
}  // namespace vb::test
