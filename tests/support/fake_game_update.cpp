#include "fake_game_update.hpp"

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

}  // namespace

std::string fake_game_archive(std::string_view version) {
  return make_zip({
      {"Vellumbrook.exe", game_executable(version)},
      {"LIESMICH.txt", "Vellumbrook " + std::string(version) + " vom Test-Server.\n"},
  });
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
