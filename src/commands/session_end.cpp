#include "commands/session_commands.hpp"

#include <string>

#include "app/settings_file.hpp"
#include "realtime/ws_client.hpp"

namespace vb::commands {

using namespace server;

namespace {

// The writes of a sign-out, inside a change of the session; answers the
// stored server address.
std::string drop_session(AppHandle& app, AppState& state) {
  std::string server_url = state.settings.update([](PersistedState& stored) {
    stored.refresh_token.clear();
    // Signed out in memory all the same; a file that cannot be written keeps
    // the old token until the next write that succeeds.
    (void)save_settings_file(stored);
    return stored.server_url;
  });
  state.session_token.set({});
  state.session_user_id.set({});
  state.friend_ids->set({});
  realtime::stop_ws_client(state.ws_task, app, server_url);
  return server_url;
}

}  // namespace

SessionView clear_session(AppHandle& app, AppState& state) {
  std::string server_url;
  state.session_changes.change([&] {
    server_url = drop_session(app, state);
    return true;
  });
  return logged_out_view(server_url);
}

bool clear_session_if_current(AppHandle& app, AppState& state, SessionChanges::Generation generation) {
  return state.session_changes.change_if_current(generation, [&] { (void)drop_session(app, state); });
}

Result<SessionView> logout(AppHandle& app, AppState& state) { return clear_session(app, state); }

}  // namespace vb::commands
