/*
 * Builds the page's GameStatus in two steps. compute_game_status fetches the update manifest when
 * its address is not blank. game_status_with then locates the project folder and executable, reads
 * the installed version and compares it with the manifest's offer. Each call starts from an empty
 * status, so fields left unset keep their defaults.
 */
#include "game/game_status.hpp"

#include <optional>
#include <utility>

#include "base/http/body_text.hpp"
#include "base/text.hpp"
#include "game/locations.hpp"
#include "game/manifest.hpp"

namespace vb::game {

namespace {

// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const Path& path) { return http::repair_utf8(path.native()); }

}  // namespace

boost::asio::awaitable<GameStatus> compute_game_status(http::Client& client, GameSettings settings) {
  const std::string manifest_url(text::trim(settings.manifest_url));
  std::optional<RemoteManifest> manifest;
  // A blank or whitespace-only address skips the fetch; a failed fetch leaves `manifest` empty, so
  // the remote fields stay empty.
  if (!manifest_url.empty()) {
    if (auto fetched = co_await fetch_remote_manifest(client, manifest_url)) manifest = std::move(*fetched);
  }
  co_return game_status_with(settings, manifest ? &*manifest : nullptr);
}

GameStatus game_status_with(const GameSettings& settings, const RemoteManifest* manifest) {
  const auto project = find_project_dir();
  const auto exe = find_game_exe(settings.game_exe_path, project);

  GameStatus status;
  status.local_version = detect_game_version(project, exe);

  // An update needs both a version and a download address. Without an executable any offered
  // version counts, and the local version is trimmed before comparing, so "1.2 " against "1.2"
  // gives no update.
  if (manifest) {
    status.remote_version = text::trim(manifest->version);
    status.remote_changelog = manifest->changelog;
    status.remote_download_url = text::trim(manifest->download_url);
    status.remote_sha256 = text::trim(manifest->sha256);
    status.remote_size_bytes = manifest->size_bytes;
    // Any other version counts as an update, an older one too.
    status.update_available = !status.remote_version.empty() && !status.remote_download_url.empty() &&
                              (!exe || text::trim(status.local_version) != status.remote_version);
  }

  if (exe) {
    status.mode = "release";
    status.ready = true;
    status.resolved_exe = path_text(*exe);
    status.status_label = "Spiel bereit (Build)";
  } else {
    // With remote version "1.4" offered the label reads "Spiel v1.4 bereit zum Download".
    status.mode = "missing";
    status.status_label = status.update_available ? "Spiel v" + status.remote_version + " bereit zum Download"
                                                  : "Vellumbrook.exe oder Godot-Pfad in Einstellungen setzen";
  }
  // The project folder is reported whether or not an executable was found.
  if (project) status.resolved_project_dir = path_text(*project);
  return status;
}

}  // namespace vb::game
