/*
 * Builds the consistent views of the shared state that commands start from. connection_snapshot
 * copies the four connection values under their locks at once. session_start copies settings and
 * token inside the session-changes lock, so both belong to one generation. require_session turns a
 * snapshot into credentials or the not-signed-in failure.
 */
#include "app/app_state.hpp"

namespace vb {

ConnectionSnapshot connection_snapshot(AppState& state) {
  return read_together(
      [](const PersistedState& settings, const std::string& token, const std::string& user_id) {
        return ConnectionSnapshot{
            .server_url = settings.server_url,
            .server_key = settings.server_key,
            .session_token = token,
            .session_user_id = user_id,
        };
      },
      state.settings, state.session_token, state.session_user_id);
}

SessionStart session_start(AppState& state) {
  return state.session_changes.read([&](SessionChanges::Generation generation) {
    return SessionStart{.generation = generation,
                        .settings = state.settings.snapshot(),
                        .session_token = state.session_token.snapshot()};
  });
}

Result<SessionCredentials> require_session(AppState& state) {
  auto snap = connection_snapshot(state);
  // Only an empty token fails; the user id and server key are not checked here.
  if (snap.session_token.empty()) return fail(kNotSignedIn);
  return SessionCredentials{std::move(snap.server_url), std::move(snap.session_token)};
}

}  // namespace vb
