// The game update that the fake game server publishes: a manifest offering
// one version and a small zip archive of the fake game, both served by the
// server itself, so that the launcher can install and update the game by
// hand or in the end-to-end tests.
#pragma once
#include <string>
#include <string_view>

#include "fake_game_server.hpp"

namespace vb::test {

// Where the manifest is served; the archive lies beside it.
inline constexpr std::string_view kFakeManifestPath = "/updates/manifest.json";

// The files of the fake game as an archive for the given version: the
// executable, a read-me, and the changelog with the pictures under docs/img
// that it shows, as the real game's archive ships them.
std::string fake_game_archive(std::string_view version);

// Publishes the manifest and the archive of `version` on the server.
void serve_game_update(FakeGameServer& server, std::string_view version);

}  // namespace vb::test
