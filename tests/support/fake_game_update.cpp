#include "fake_game_update.hpp"

#include <vector>

#include <boost/json.hpp>

#include "base/crypto.hpp"
#include "base/file_text.hpp"
#include "zip_builder.hpp"

namespace vb::test {

namespace {

// What the archive holds as the game's executable. The fake game program
// is the game once the build makes one (VB_FAKE_GAME names it); until then
// a shell script that says its version stands in.
std::string game_executable(std::string_view version) {
#ifdef VB_FAKE_GAME
  if (auto program = read_file_bytes(VB_FAKE_GAME)) return std::move(*program);
#endif
  return "#!/bin/sh\necho \"Vellumbrook " + std::string(version) + " (Platzhalter des Spiels)\"\n";
}

// The game's pictures of its patch notes: two landscapes of the page's own
// art stand in (VB_FAKE_GAME_PICTURES names their folder).
struct Picture {
  const char* name;  // below docs/img
  const char* art;   // file of the art folder
};
constexpr Picture kPictures[] = {
    {"lichtung_am_see.png", "lake_shore.png"},
    {"ufer_bei_nacht.png", "lake_night.png"},
};

// The game's changelog as its patch notes show it: the published version
// with a hero picture and one in the text, and the one before it.
std::string changelog(std::string_view version) {
  const std::string v(version);
  return "# Vellumbrook – Changelog\n\n"
         "Änderungen am Spiel, die neueste Version zuerst.\n\n"
         "## [V" + v + " Beta] – 2025-12-01\n\n"
         "### 🌊 Lichtung am See\n\n"
         "![Die Lichtung am See](docs/img/lichtung_am_see.png)\n\n"
         "> Version " + v + " vom Test-Server.\n\n"
         "### 🌙 Ufer bei Nacht\n\n"
         "- **🟣 NEU** Die Ufer glimmen nachts\n\n"
         "![Glimmende Ufer bei Nacht](docs/img/ufer_bei_nacht.png)\n\n"
         "## [V0.9.0 Beta] – 2025-11-01\n\n"
         "### 🔥 Das erste Feuer\n\n"
         "> Die erste Version vom Test-Server.\n";
}

}  // namespace

std::string fake_game_archive(std::string_view version) {
  std::vector<ZipItem> files{
      {"Vellumbrook.exe", game_executable(version)},
      {"LIESMICH.txt", "Vellumbrook " + std::string(version) + " vom Test-Server.\n"},
      {"CHANGELOG.md", changelog(version)},
  };
#ifdef VB_FAKE_GAME_PICTURES
  for (const auto& picture : kPictures)
    if (auto bytes = read_file_bytes(std::string(VB_FAKE_GAME_PICTURES) + "/" + picture.art))
      files.push_back({std::string("docs/img/") + picture.name, std::move(*bytes)});
#endif
  return make_zip(files);
}

void serve_game_update(FakeGameServer& server, std::string_view version) {
  const std::string archive = fake_game_archive(version);
  const std::string archive_path = "/updates/vellumbrook-" + std::string(version) + ".zip";
  const boost::json::object manifest{
      {"version", version},
      {"download_url", server.url() + archive_path},
      {"sha256", crypto::sha256_hex(archive)},
      {"size_bytes", archive.size()},
      {"changelog", "Version " + std::string(version) + " vom Test-Server"},
  };
  server.set_reply("GET", std::string(kFakeManifestPath), CannedReply{.body = boost::json::serialize(manifest)});
  server.set_reply("GET", archive_path, CannedReply{.body = archive, .content_type = "application/zip"});
}

}  // namespace vb::test
