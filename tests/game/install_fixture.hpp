// The scene of the installer tests: a home folder whose data folder holds
// (or will hold) the game, a loopback server publishing a manifest and an
// archive, and the installer's events as the page would receive them.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "base/file_text.hpp"
#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "game/installer.hpp"
#include "game/update_progress.hpp"
#include "support/fake_folders.hpp"
#include "support/recording_app.hpp"
#include "support/server_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"
#include "support/zip_builder.hpp"

namespace vb::test {

namespace fs = std::filesystem;

// One "updater://progress" payload as the page reads it.
struct SeenProgress {
  std::string stage;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint32_t percent = 0;
  std::string message;
  bool operator==(const SeenProgress&) const = default;
};
constexpr auto json_record(json::tag<SeenProgress>) {
  using namespace json;
  using R = SeenProgress;
  return record<R>("SeenProgress", required("stage", &R::stage), required("downloaded_bytes", &R::downloaded_bytes),
                   required("total_bytes", &R::total_bytes), required("percent", &R::percent),
                   required("message", &R::message));
}

// The files of one version of a small game: the executable (a shell script
// saying its version), a data pack and a text file in a folder.
inline std::map<std::string, std::string> game_files(const std::string& version) {
  std::string pack;
  for (int i = 0; i < 100; ++i) pack += version + "/" + std::to_string(i * 7919 % 1000) + ";";
  return {{"Vellumbrook.exe", "#!/bin/sh\necho \"Vellumbrook " + version + "\"\n"},
          {"data/world.pck", pack},
          {"docs/liesmich.txt", "Version " + version + "\n"}};
}

inline std::string game_zip(const std::string& version) {
  std::vector<ZipItem> items;
  for (const auto& [name, content] : game_files(version)) items.push_back({name, content});
  return make_zip(items);
}

// Every file below `dir` with its content, by relative path.
inline std::map<std::string, std::string> files_below(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files[fs::relative(it->path(), dir).string()] = read_file_bytes(it->path()).value_or("?");
  }
  return files;
}

// Runs the installed executable and answers what it printed.
inline std::string run_game(const fs::path& exe) {
  std::string output;
  if (FILE* pipe = ::popen(("'" + exe.string() + "' 2>&1").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

// The error text of a result, or "" when it succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// Public members: the fault tables change the scene through them.
class InstallTest : public ::testing::Test {
 public:
  InstallTest() {
    server_routes["/"] = Reply{404};
  }

  // The manifest and archive the server publishes.
  struct Offer {
    std::string version = "1.2.0";
    std::string zip;
    std::optional<std::string> sha256;  // default: the archive's own digest
    std::uint64_t size_bytes = 0;
    bool chunked = false;                  // no Content-Length
    std::optional<std::size_t> cut_after;  // the archive breaks off after this many bytes
    std::string download_path = "/game.zip";
  };

  void publish(const Offer& offer) {
    const std::string sha = offer.sha256.value_or(crypto::sha256_hex(offer.zip));
    const std::string manifest = R"({"version":")" + offer.version + R"(","download_url":")" + server.url(offer.download_path) +
                                 R"(","sha256":")" + sha + R"(","size_bytes":)" + std::to_string(offer.size_bytes) +
                                 R"(,"changelog":"Neu"})";
    route("/manifest.json", Reply{200, {{"Content-Type", "application/json"}}, manifest});
    Reply archive{200, {{"Content-Type", "application/zip"}}, offer.zip};
    archive.chunked = offer.chunked;
    archive.cut_after = offer.cut_after;
    route("/game.zip", archive);
  }

  std::size_t request_count() {
    std::lock_guard lock(routes_mutex);
    return requested.size();
  }

  void route(const std::string& path, Reply reply) {
    std::lock_guard lock(routes_mutex);
    server_routes[path] = std::move(reply);
  }

  // Puts a version of the game in the install folder as a finished install would.
  void install_by_hand(const std::string& version) {
    for (const auto& [name, content] : game_files(version)) home.write(install_dir() / name, content);
    home.write(install_dir() / "version.txt", version + "\n");
    fs::permissions(install_dir() / "Vellumbrook.exe", fs::perms::owner_exec, fs::perm_options::add);
  }

  // The install folder holds exactly that version, and it runs.
  void expect_installed(const std::string& version) {
    auto expected = game_files(version);
    expected["version.txt"] = version + "\n";
    EXPECT_EQ(files_below(install_dir()), expected);
    EXPECT_EQ(run_game(install_dir() / "Vellumbrook.exe"), "Vellumbrook " + version + "\n");
  }

  // Nothing but the install folder is left beside it.
  void expect_no_leftovers() {
    for (const char* name : {"game_staging", "game_staging.download.zip", "game.backup"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(vellumbrook_dir() / name))) << name << " was left behind";
  }

  Result<game::GameStatus> install() {
    return await(app.runtime(), game::install_game(app, *http, settings()));
  }

  game::GameSettings settings() const { return {"", server.url("/manifest.json")}; }

  std::vector<SeenProgress> progress() const {
    std::vector<SeenProgress> seen;
    for (const auto& event : app.events()) {
      EXPECT_EQ(event.name, "updater://progress");
      auto payload = json::read<SeenProgress>(event.payload);
      EXPECT_TRUE(payload) << event.payload;
      if (payload) seen.push_back(*payload);
    }
    return seen;
  }

  std::vector<std::string> stages() const {
    std::vector<std::string> names;
    for (const auto& p : progress())
      if (names.empty() || names.back() != p.stage) names.push_back(p.stage);
    return names;
  }

  fs::path vellumbrook_dir() const { return home / "data" / "Vellumbrook"; }
  fs::path install_dir() const { return vellumbrook_dir() / "game"; }

  TempDir home;
  ScopedEnv local_app_data{"LOCALAPPDATA", nullptr};
  ScopedEnv data_home{"XDG_DATA_HOME", (home / "data").c_str()};
  FakeFolders folders{home / "launcher", home / "work"};

  std::mutex routes_mutex;
  std::map<std::string, Reply> server_routes;
  std::vector<std::string> requested;  // targets, in order
  TestHttpServer server{[this](const ReceivedRequest& request) {
    std::lock_guard lock(routes_mutex);
    requested.push_back(request.target);
    auto it = server_routes.find(request.target);
    return it != server_routes.end() ? it->second : server_routes["/"];
  }};
  std::shared_ptr<http::Client> http = std::make_shared<http::Client>();
  RecordingApp app;
};

}  // namespace vb::test
