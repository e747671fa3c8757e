/*
 * Builds the page-facing copy of the persisted settings and writes both settings records as JSON,
 * each through the json_record description that json::write_record looks up for its type.
 */
#include "app/settings_view.hpp"

#include "base/json/write.hpp"

namespace vb {

// Written only, never read.
constexpr auto json_record(json::tag<ServerPresets>) {
  using json::field;
  using R = ServerPresets;
  // The order of these fields fixes the member order of the written object.
  return json::record<R>("ServerPresets", field("dev_url", &R::dev_url), field("dev_key", &R::dev_key),
                         field("live_url", &R::live_url), field("live_key", &R::live_key),
                         field("live_manifest_url", &R::live_manifest_url));
}

// Copies the five strings field by field, so a field added to PersistedState reaches the page only
// once it is also added to LauncherConfigView and here.
LauncherConfigView config_view_of(const PersistedState& settings) {
  return LauncherConfigView{
      .server_url = settings.server_url,
      .server_key = settings.server_key,
      .game_exe_path = settings.game_exe_path,
      .godot_exe_path = settings.godot_exe_path,
      .manifest_url = settings.manifest_url,
  };
}

// Each overload takes its names and order from the json_record of its type: the header's for the
// view, the one above for the presets.
void write_json(json::Writer& out, const LauncherConfigView& view) { json::write_record(out, view); }
void write_json(json::Writer& out, const ServerPresets& presets) { json::write_record(out, presets); }

}  // namespace vb
