// The two records that only the settings commands exchange with the page:
// the settings as the page reads and sends them, and the server presets.
#pragma once
#include <string>

#include "app/persisted_state.hpp"
#include "base/json/read.hpp"
#include "base/result.hpp"

namespace vb {

// PersistedState without the refresh token, which never reaches the page.
struct LauncherConfigView {
  std::string server_url;
  std::string server_key;
  std::string game_exe_path;
  std::string godot_exe_path;
  std::string manifest_url;

  bool operator==(const LauncherConfigView&) const = default;
};

struct ServerPresets {
  std::string dev_url;
  std::string dev_key;
  std::string live_url;
  std::string live_key;
  std::string live_manifest_url;

  bool operator==(const ServerPresets&) const = default;
};

LauncherConfigView config_view_of(const PersistedState& settings);

// Members in the order above, each a JSON string.
void write_json(json::Writer& out, const LauncherConfigView& view);
void write_json(json::Writer& out, const ServerPresets& presets);

// How the `settings` argument of save_settings is read: an object must hold
// all five members as strings (others are ignored); the reason for a refusal
// is "missing field `x`" for the first missing member in the order above,
// "invalid type: ..., expected a string" for a member of another type, and
// "invalid type: ..., expected struct LauncherConfigView" for a value that is
// no object.
constexpr auto json_record(json::tag<LauncherConfigView>) {
  using json::required;
  return json::record<LauncherConfigView>("LauncherConfigView",
                                          required("server_url", &LauncherConfigView::server_url),
                                          required("server_key", &LauncherConfigView::server_key),
                                          required("game_exe_path", &LauncherConfigView::game_exe_path),
                                          required("godot_exe_path", &LauncherConfigView::godot_exe_path),
                                          required("manifest_url", &LauncherConfigView::manifest_url));
}

}  // namespace vb
