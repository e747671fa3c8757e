// The game's state as the page shows it: where the game was found, which
// version is installed, which one the update manifest offers, and whether
// the page should offer an install or an update. Built afresh on every call.
#pragma once
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace vb::http { class Client; }

namespace vb::game {

// What the game status and the installer read of the settings.
struct GameSettings {
  std::string game_exe_path;  // the configured executable; blank: none
  std::string manifest_url;   // the update manifest's address; blank: none
};

struct GameStatus {
  std::string mode;  // "release" with an executable, else "missing"
  bool ready = false;
  std::string resolved_exe;
  std::string resolved_project_dir;
  std::string local_version;
  std::string remote_version;
  bool update_available = false;
  std::string remote_changelog;
  std::string remote_download_url;
  std::string remote_sha256;
  std::uint64_t remote_size_bytes = 0;
  std::string status_label;

  bool operator==(const GameStatus&) const = default;
};
constexpr auto json_record(json::tag<GameStatus>) {
  using namespace json;
  using R = GameStatus;
  return record<R>("GameStatus", field("mode", &R::mode), field("ready", &R::ready),
                   field("resolved_exe", &R::resolved_exe), field("resolved_project_dir", &R::resolved_project_dir),
                   field("local_version", &R::local_version), field("remote_version", &R::remote_version),
                   field("update_available", &R::update_available), field("remote_changelog", &R::remote_changelog),
                   field("remote_download_url", &R::remote_download_url), field("remote_sha256", &R::remote_sha256),
                   field("remote_size_bytes", &R::remote_size_bytes), field("status_label", &R::status_label));
}
inline void write_json(json::Writer& w, const GameStatus& v) { json::write_record(w, v); }

struct RemoteManifest;

// Resolves the game (project folder, executable, version) and asks the
// manifest for the offered version. A manifest that cannot be fetched or read
// leaves the remote fields empty, silently; this never fails.
boost::asio::awaitable<GameStatus> compute_game_status(http::Client& client, GameSettings settings);

// The same with a manifest already read (none: no usable manifest), for a
// caller that has just fetched it.
GameStatus game_status_with(const GameSettings& settings, const RemoteManifest* manifest);

}  // namespace vb::game
