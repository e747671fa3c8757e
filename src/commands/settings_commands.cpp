#include "commands/settings_commands.hpp"

#include "app/deployment.hpp"
#include "app/settings_file.hpp"
#include "base/text.hpp"
#include "realtime/ws_client.hpp"

namespace vb::commands {

Result<LauncherConfigView> get_settings(AppState& state) {
  return state.settings.update([](const PersistedState& stored) { return config_view_of(stored); });
}

Result<LauncherConfigView> save_settings(AppHandle& app, AppState& state, LauncherConfigView settings) {
  const Deployment& live = deployment();
  bool server_changes = false;
  Result<LauncherConfigView> answer = fail("");
  // Another server ends the session: a change of who is signed in, so no
  // renewal or restore under way stores the old server's session afterwards.
  state.session_changes.change([&] {
    answer = state.settings.update([&](PersistedState& stored) -> Result<LauncherConfigView> {
      PersistedState changed = stored;
      // Byte for byte: a trailing "/" or blanks make it another server.
      server_changes = changed.server_url != live.live_server_url || changed.server_key != live.live_server_key;
      changed.server_url = live.live_server_url;
      changed.server_key = live.live_server_key;
      changed.game_exe_path = std::string(text::trim(settings.game_exe_path));
      changed.godot_exe_path.clear();
      changed.manifest_url = live.manifest_url;
      if (server_changes) changed.refresh_token.clear();
      // What could not be written is not taken: the record stays what the file
      // holds, and the player reads why.
      if (auto saved = save_settings_file(changed); !saved) {
        server_changes = false;
        return fail(kSettingsNotSaved + saved.error());
      }
      stored = std::move(changed);
      return config_view_of(stored);
    });
    if (server_changes) {
      // One lock at a time, after the settings lock is released.
      state.session_token.set(std::string());
      state.session_user_id.set(std::string());
      realtime::stop_ws_client(state.ws_task, app, live.live_server_url);
    }
    return server_changes;
  });
  return answer;
}

Result<ServerPresets> get_server_presets() {
  const Deployment& d = deployment();
  return ServerPresets{
      .dev_url = d.dev_server_url,
      .dev_key = d.dev_server_key,
      .live_url = d.live_server_url,
      .live_key = d.live_server_key,
      .live_manifest_url = d.manifest_url,
  };
}

}  // namespace vb::commands
