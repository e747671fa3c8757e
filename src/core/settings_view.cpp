/*
 * Converts the launcher settings between the stored record, the view the page reads and the JSON
 * it sends back. config_view_of copies the stored record into the view, the write_json overloads
 * emit each record as an object of string members, and read_launcher_config_view parses the page's
 * object by the member list in json_record.
 */
#include "core/settings_view.hpp"

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace vb {

constexpr auto json_record(json::tag<LauncherConfigView>) {
  using json::required;
  // Each name here must match the one write_json uses, so a view the page received from
  // get_settings reads back as the same record.
  return json::record<LauncherConfigView>("LauncherConfigView",
                                          required("server_url", &LauncherConfigView::server_url),
                                          required("server_key", &LauncherConfigView::server_key),
                                          required("game_exe_path", &LauncherConfigView::game_exe_path),
                                          required("godot_exe_path", &LauncherConfigView::godot_exe_path),
                                          required("manifest_url", &LauncherConfigView::manifest_url));
}

// The refresh token is the one stored field not copied, which keeps it off the page.
LauncherConfigView config_view_of(const PersistedState& settings) {
  return LauncherConfigView{
      .server_url = settings.server_url,
      .server_key = settings.server_key,
      .game_exe_path = settings.game_exe_path,
      .godot_exe_path = settings.godot_exe_path,
      .manifest_url = settings.manifest_url,
  };
}

void write_json(json::Writer& out, const LauncherConfigView& view) {
  out.begin_object();
  out.member("server_url", view.server_url);
  out.member("server_key", view.server_key);
  out.member("game_exe_path", view.game_exe_path);
  out.member("godot_exe_path", view.godot_exe_path);
  out.member("manifest_url", view.manifest_url);
  out.end_object();
}

void write_json(json::Writer& out, const ServerPresets& presets) {
  out.begin_object();
  out.member("dev_url", presets.dev_url);
  out.member("dev_key", presets.dev_key);
  out.member("live_url", presets.live_url);
  out.member("live_key", presets.live_key);
  out.member("live_manifest_url", presets.live_manifest_url);
  out.end_object();
}

Result<LauncherConfigView> read_launcher_config_view(const json::Value& value) {
  return json::from_value<LauncherConfigView>(value);
}

}  // namespace vb
