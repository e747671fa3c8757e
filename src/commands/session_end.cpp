#include "commands/session_commands.hpp"

#include <mutex>
#include <string>

#include "app/settings_file.hpp"
#include "realtime/ws_client.hpp"

namespace vb::commands {

using namespace server;

SessionView clear_session(AppHandle& app, AppState& state) {
  std::string server_url;
  {
    std::lock_guard lock(state.settings.mutex);
    state.settings.value.refresh_token.clear();
    save_settings_file(state.settings.value);
    server_url = state.settings.value.server_url;
  }
  state.session_token.set({});
  state.session_user_id.set({});
  realtime::stop_ws_client(state.ws_task, app, server_url);
  return logged_out_view(server_url);
}

Result<SessionView> logout(AppHandle& app, AppState& state) { return clear_session(app, state); }

}  // namespace vb::commands
