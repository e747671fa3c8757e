// The whole install over loopback: download with progress, digest check,
// unpacking and the swap, and every fault leaving the old version in place
// with nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "base/text.hpp"
#include "game/install_fixture.hpp"
#include "game/manifest.hpp"

namespace vb::test {
namespace {

using namespace std::chrono_literals;

TEST_F(InstallTest, FirstInstallReportsEachStepAndAnswersTheNewStatus) {
  Offer offer{.version = " 1.2.0 ", .zip = game_zip("1.2.0")};
  offer.sha256 = text::ascii_upper(crypto::sha256_hex(offer.zip));  // either case is accepted
  publish(offer);

  auto status = install();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->mode, "release");
  EXPECT_TRUE(status->ready);
  EXPECT_EQ(status->resolved_exe, (install_dir() / "Vellumbrook.exe").string());
  EXPECT_EQ(status->local_version, "1.2.0");
  EXPECT_FALSE(status->update_available);
  expect_installed("1.2.0");
  expect_no_leftovers();

  const auto seen = progress();
  const std::uint64_t size = offer.zip.size();
  EXPECT_EQ(stages(), (std::vector<std::string>{"checking", "downloading", "verifying", "extracting", "done"}));
  EXPECT_EQ(seen.front(), (SeenProgress{"checking", 0, 0, 0, "Manifest wird geprueft ..."}));
  std::uint64_t last = 0;
  for (const auto& p : seen) {
    if (p.stage != "downloading") continue;
    EXPECT_GT(p.downloaded_bytes, last);
    EXPECT_EQ(p.total_bytes, size);
    EXPECT_EQ(p.percent, p.downloaded_bytes * 100 / size);
    EXPECT_EQ(p.message, "Lade v1.2.0 herunter ...");
    last = p.downloaded_bytes;
  }
  EXPECT_EQ(last, size);
  EXPECT_EQ(seen[seen.size() - 3], (SeenProgress{"verifying", size, size, 100, "Pruefe SHA-256 Signatur ..."}));
  EXPECT_EQ(seen[seen.size() - 2], (SeenProgress{"extracting", size, size, 100, "Entpacke Spiel-Dateien ..."}));
  EXPECT_EQ(seen.back(), (SeenProgress{"done", size, size, 100, "Vellumbrook v1.2.0 installiert!"}));
}

TEST_F(InstallTest, UpdateReplacesTheOldVersionWholeAndRemovesLeftoversOfEarlierRuns) {
  install_by_hand("1.0.0");
  home.write(install_dir() / "saves/alt.txt", "belongs to 1.0.0");
  home.write(vellumbrook_dir() / "game.backup/stale.txt", "x");
  home.write(vellumbrook_dir() / "game_staging/half.txt", "x");
  home.write(vellumbrook_dir() / "game_staging.download.zip", "partial");
  publish({.version = "1.1.0", .zip = game_zip("1.1.0")});

  auto status = install();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->local_version, "1.1.0");
  expect_installed("1.1.0");
  expect_no_leftovers();

  // The same version again is installed again.
  app.clear();
  ASSERT_TRUE(install());
  EXPECT_EQ(stages().back(), "done");
  expect_installed("1.1.0");
}

TEST_F(InstallTest, WithoutContentLengthTheManifestSizeStandsInForTheTotal) {
  struct Case {
    std::uint64_t size_bytes;
    std::uint64_t expected_total;  // of "done"
  };
  const std::string zip = game_zip("2.0.0");
  for (const Case& c : {Case{0, 0}, Case{1000, 1000}}) {
    SCOPED_TRACE(c.size_bytes);
    app.clear();
    publish({.version = "2.0.0", .zip = zip, .size_bytes = c.size_bytes, .chunked = true});
    ASSERT_TRUE(install());
    for (const auto& p : progress()) {
      if (p.stage == "checking") continue;
      EXPECT_EQ(p.total_bytes, c.size_bytes) << p.stage;
      if (p.stage == "done") EXPECT_EQ(p.percent, 100);
      else if (c.size_bytes == 0) EXPECT_EQ(p.percent, 0) << p.stage;
      else EXPECT_EQ(p.percent, std::min<std::uint64_t>(p.downloaded_bytes * 100 / c.size_bytes, 100)) << p.stage;
    }
    EXPECT_EQ(progress().back(), (SeenProgress{"done", c.expected_total, c.expected_total, 100,
                                               "Vellumbrook v2.0.0 installiert!"}));
    expect_installed("2.0.0");
  }
}

// A fault somewhere in the run: the error text, what the page saw, and the
// old version untouched with nothing left beside it.
struct FaultCase {
  const char* name;
  std::function<void(InstallTest::Offer&)> change;  // applied to a good offer of 1.3.0
  std::function<void(InstallTest&)> server_change;  // applied after publishing
  std::string error;  // whole text, or its start when it ends in ": " or " (" (a cause that varies follows)
  std::vector<std::string> stages;
};

class InstallFaultTest : public InstallTest {
 protected:
  void run(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    app.clear();
    Offer offer{.version = "1.3.0", .zip = game_zip("1.3.0")};
    if (c.change) c.change(offer);
    publish(offer);
    if (c.server_change) c.server_change(*this);
    auto status = install();
    ASSERT_FALSE(status) << "installed";
    if (c.error.ends_with(": ") || c.error.ends_with(" ("))
      EXPECT_TRUE(status.error().starts_with(c.error)) << status.error();
    else EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(stages(), c.stages);
    expect_installed("1.0.0");
    expect_no_leftovers();
  }
};

TEST_F(InstallFaultTest, ManifestFaultsStopBeforeTheDownload) {
  install_by_hand("1.0.0");
  const std::vector<std::string> checking{"checking"};
  auto manifest = [](std::string body) {
    return [body](InstallTest& t) { t.route("/manifest.json", Reply{200, {}, body}); };
  };
  const std::string good_sha(64, 'a');
  const FaultCase cases[] = {
      {"manifest missing", nullptr, [](InstallTest& t) { t.route("/manifest.json", Reply{404, {}, "weg"}); },
       "Manifest-Fehler HTTP 404", checking},
      {"manifest unreadable", nullptr, manifest(R"({"version":"1.3.0"} x)"), "Ungueltiges Update-Manifest: ",
       checking},
      {"manifest beyond a megabyte", nullptr,
       manifest(R"({"version":"1.3.0","changelog":")" + std::string(game::kMaxManifestBytes, 'x') + "\"}"),
       "Ungueltiges Update-Manifest: ", checking},
      {"manifest broken off",
       nullptr,
       [](InstallTest& t) {
         Reply cut{200, {}, R"({"version":"1.3.0","download_url":"https://example.com/g.zip"})"};
         cut.cut_after = 20;
         t.route("/manifest.json", cut);
       },
       "Ungueltiges Update-Manifest: ", checking},
      {"no version", nullptr, manifest(R"({"download_url":"https://example.com/g.zip","sha256":")" + good_sha + "\"}"),
       "Manifest enthaelt keine Version oder Download-URL.", checking},
      {"no address and a bad digest", nullptr, manifest(R"({"version":"1.3.0","sha256":"xyz"})"),
       "Manifest enthaelt keine Version oder Download-URL.", checking},
      {"digest of 63 digits", [](Offer& o) { o.sha256 = std::string(63, 'a'); }, nullptr,
       "Manifest enthaelt keine gueltige SHA-256-Pruefsumme.", checking},
      {"digest with a g", [](Offer& o) { o.sha256 = std::string(63, 'a') + "g"; }, nullptr,
       "Manifest enthaelt keine gueltige SHA-256-Pruefsumme.", checking},
      {"plain http elsewhere", nullptr,
       manifest(R"({"version":"1.3.0","download_url":"http://example.com/g.zip","sha256":")" + good_sha + "\"}"),
       "Download-URL muss HTTPS verwenden.", checking},
  };
  for (const auto& c : cases) run(c);

  // Without a manifest address nothing happens at all.
  app.clear();
  auto blank = await(app.runtime(), game::install_game(app, *http, {"", " \t"}));
  EXPECT_EQ(error_of(blank), "Keine Update-Manifest-URL in den Einstellungen hinterlegt.");
  EXPECT_TRUE(app.events().empty());

  unsigned short closed_port;
  {
    TestHttpServer gone([](const ReceivedRequest&) { return Reply{}; });
    closed_port = gone.port();
  }
  auto unreachable = await(app.runtime(), game::install_game(app, *http, {"", "http://127.0.0.1:" +
                                                                                 std::to_string(closed_port) + "/m"}));
  EXPECT_TRUE(error_of(unreachable).starts_with("Update-Manifest nicht erreichbar: ")) << error_of(unreachable);
}

TEST_F(InstallFaultTest, DownloadAndArchiveFaultsLeaveTheOldVersion) {
  install_by_hand("1.0.0");
  const std::vector<std::string> downloaded{"checking", "downloading", "verifying", "extracting"};
  unsigned short closed_port;
  {
    TestHttpServer gone([](const ReceivedRequest&) { return Reply{}; });
    closed_port = gone.port();
  }
  const FaultCase cases[] = {
      {"archive missing", [](Offer& o) { o.download_path = "/nichts.zip"; }, nullptr,
       "Download fehlgeschlagen (HTTP 404).", {"checking"}},
      {"server gone",
       nullptr,
       [closed_port](InstallTest& t) {
         t.route("/manifest.json",
                 Reply{200, {}, R"({"version":"1.3.0","download_url":"http://127.0.0.1:)" + std::to_string(closed_port) +
                                    R"(/g.zip","sha256":")" + std::string(64, '0') + "\"}"});
       },
       "Download fehlgeschlagen: Der Server ist nicht erreichbar (", {"checking"}},
      {"connection dropped halfway", [](Offer& o) { o.cut_after = o.zip.size() / 2; }, nullptr,
       "Netzwerkfehler beim Download: Die Verbindung zum Server ist abgebrochen (", {"checking", "downloading"}},
      {"digest mismatch", [](Offer& o) { o.sha256 = std::string(64, 'e'); }, nullptr,
       "SHA-256 Pruefsumme stimmt nicht ueberein! Update abgebrochen.",
       {"checking", "downloading", "verifying", "error"}},
      {"not a zip", [](Offer& o) { o.zip = std::string(5000, 'Z'); }, nullptr, "Beschaedigtes ZIP: Die Datei ist kein ZIP-Archiv (Not a zip archive)",
       downloaded},
      {"climbing entry",
       [](Offer& o) { o.zip = make_zip({{"Vellumbrook.exe", "x"}, {"../../evil.txt", "evil"}}); }, nullptr,
       "Unsicherer Pfad im Update-Archiv blockiert.", downloaded},
      {"absolute entry", [](Offer& o) { o.zip = make_zip({{"/tmp/vb-evil.txt", "evil"}}); }, nullptr,
       "Unsicherer Pfad im Update-Archiv blockiert.", downloaded},
  };
  for (const auto& c : cases) run(c);
  EXPECT_FALSE(fs::exists(home / "data" / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/vb-evil.txt"));
}

TEST_F(InstallFaultTest, DigestMismatchReportsItsOwnEvent) {
  const std::string zip = game_zip("1.3.0");
  publish({.version = "1.3.0", .zip = zip, .sha256 = crypto::sha256_hex(zip + "x")});
  EXPECT_FALSE(install());
  EXPECT_EQ(progress().back(), (SeenProgress{"error", 0, zip.size(), 0,
                                             "SHA-256 Pruefsumme stimmt nicht ueberein! Update abgebrochen."}));
  EXPECT_FALSE(fs::exists(install_dir()));
  expect_no_leftovers();
}

TEST_F(InstallTest, ASecondRunWhileOneIsOnItsWayIsRefused) {
  publish({.zip = game_zip("1.2.0")});
  std::promise<void> release;  // the archive comes once the second run was refused
  {
    std::lock_guard lock(routes_mutex);
    server_routes["/game.zip"].hold = release.get_future().share();
  }
  std::promise<Result<game::GameStatus>> first;
  auto first_done = first.get_future();
  std::thread runner([&] { first.set_value(install()); });
  // The first run holds the slot from before its first event on.
  EXPECT_TRUE(app.wait_for_events([](const auto& events) { return !events.empty(); }));
  auto second = await(app.runtime(), game::install_game(app, *http, settings()));
  EXPECT_EQ(error_of(second), game::kInstallRunning);
  release.set_value();
  runner.join();
  EXPECT_TRUE(first_done.get());
  EXPECT_TRUE(install()) << "the slot is free again";
  expect_installed("1.2.0");
}

TEST_F(InstallTest, AHostThatGoesSilentEndsTheRunAndFreesTheSlot) {
  ShortWaits short_waits;
  struct Case {
    const char* name;
    std::function<void(InstallTest&, const Offer&)> hang;
    std::string error;
    std::vector<std::string> stages;
  };
  const std::string timed_out = http::kWaitedTooLongText;
  const Case cases[] = {
      {"manifest host accepts and never answers",
       [](InstallTest& t, const Offer&) { t.route("/manifest.json", Reply{.delay = std::chrono::hours(1)}); },
       "Update-Manifest nicht erreichbar: " + timed_out, {"checking"}},
      {"download stalls halfway",
       [](InstallTest& t, const Offer& o) {
         t.route("/game.zip", Reply{.body = o.zip, .stall_after = o.zip.size() / 2});
       },
       "Netzwerkfehler beim Download: " + timed_out, {"checking", "downloading"}},
      {"download trickles at 200 bytes a second",
       [](InstallTest& t, const Offer&) {
         t.route("/game.zip", Reply{.body = std::string(4000, 'z'), .piece = 10, .pause = std::chrono::milliseconds(50)});
       },
       "Netzwerkfehler beim Download: " + timed_out, {"checking", "downloading"}},
  };
  install_by_hand("1.0.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.clear();
    const Offer offer{.version = "1.3.0", .zip = game_zip("1.3.0")};
    publish(offer);
    c.hang(*this, offer);
    EXPECT_EQ(error_of(install()), c.error);
    EXPECT_EQ(stages(), c.stages);
    expect_installed("1.0.0");
    expect_no_leftovers();

    publish(offer);
    EXPECT_EQ(error_of(install()), "") << "the slot is free again";
    expect_installed("1.3.0");
    install_by_hand("1.0.0");
  }
}

TEST_F(InstallTest, ADownloadThatNeverEndsStopsFarBeyondTheDeclaredSize) {
  install_by_hand("1.0.0");
  publish({.version = "1.3.0", .zip = game_zip("1.3.0"), .size_bytes = 100});
  route("/game.zip", Reply{.body = std::string(64 * 1024, 'x'), .endless = true});
  EXPECT_EQ(error_of(install()), "Download abgebrochen: Die Datei ist viel groesser als im Manifest angegeben.");
  const auto seen = progress();
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(seen.back().downloaded_bytes, 2 * 100 + (1u << 20)) << "twice the declared size and 1 MiB at most";
  expect_installed("1.0.0");
  expect_no_leftovers();
}

TEST_F(InstallTest, EveryRedirectOfTheDownloadKeepsToTheAddressRule) {
  install_by_hand("1.0.0");
  const std::string zip = game_zip("1.3.0");
  // 2130706433 is 127.0.0.1 as one number: written so in the manifest, it is refused.
  const std::string elsewhere = "http://2130706433:" + std::to_string(server.port()) + "/real.zip";
  publish({.version = "1.3.0", .zip = zip, .download_path = "/moved.zip"});
  route("/real.zip", Reply{200, {}, zip});

  route("/moved.zip", Reply{302, {{"Location", elsewhere}}, ""});
  EXPECT_EQ(error_of(install()), "Download-URL muss HTTPS verwenden.");
  EXPECT_EQ(std::ranges::count(requested, std::string("/real.zip")), 0);
  expect_installed("1.0.0");
  expect_no_leftovers();

  route("/moved.zip", Reply{302, {{"Location", "/real.zip"}}, ""});
  EXPECT_EQ(error_of(install()), "") << "a hop on the same loopback address";
  expect_installed("1.3.0");
}

TEST(DownloadAddress, HttpsOrThisMachineOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://cdn.example.com/Vellumbrook.zip", true},
      {"http://127.0.0.1:8080/game.zip", true},
      {"http://127.0.0.1/game.zip", true},
      {"http://localhost:7350/updates/game.zip", true},
      {"http://localhost/game.zip", true},
      {"http://localhost", true},
      {"HTTPS://cdn.example.com/g.zip", false},
      {"HTTP://127.0.0.1/g.zip", false},
      {"http://cdn.example.com/g.zip", false},
      {"ftp://127.0.0.1/g.zip", false},
      {"file:///tmp/g.zip", false},
      {"http://localhost.example.com/g.zip", false},
      {"http://127.0.0.1.example.com/g.zip", false},
      {"http://localhost@example.com/g.zip", false},
      {"http://127.0.0.1:80@example.com/g.zip", false},
      {"http://localhostx/g.zip", false},
      {"http://localhost\\@example.com/g.zip", false},
      {"http://127.0.0.1:80\\@example.com/g.zip", false},
      {"http://127.0.0.1?x=1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(game::is_allowed_download_url(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace vb::test
