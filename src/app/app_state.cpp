#include "app/app_state.hpp"

namespace vb {

ConnectionSnapshot connection_snapshot(AppState& state) {
  std::scoped_lock settings_lock(state.settings.mutex);
  std::scoped_lock token_lock(state.session_token.mutex);
  std::scoped_lock user_lock(state.session_user_id.mutex);
  return ConnectionSnapshot{
      .server_url = state.settings.value.server_url,
      .server_key = state.settings.value.server_key,
      .session_token = state.session_token.value,
      .session_user_id = state.session_user_id.value,
  };
}

Result<SessionCredentials> require_session(AppState& state) {
  auto snap = connection_snapshot(state);
  if (snap.session_token.empty()) return fail(kNotSignedIn);
  return SessionCredentials{std::move(snap.server_url), std::move(snap.session_token)};
}

}  // namespace vb
