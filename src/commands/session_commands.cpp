#include "commands/session_commands.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "app/settings_file.hpp"
#include "base/text.hpp"
#include "commands/friends_commands.hpp"
#include "commands/session_renewal.hpp"
#include "realtime/ws_client.hpp"
#include "server/auth.hpp"
#include "server/profile.hpp"

namespace vb::commands {

using namespace server;

namespace {

struct StoredSettings {
  std::string server_url;
  std::string server_key;
  std::string refresh_token;
};

StoredSettings copy_settings(AppState& state) {
  return state.settings.update([](const PersistedState& s) {
    return StoredSettings{s.server_url, s.server_key, s.refresh_token};
  });
}

// Stores a session whose profile has loaded, one lock at a time, in the order
// the rest of the launcher relies on; the realtime connection comes last.
// Answers whether the refresh token reached the settings file; with
// UnsavedTokens::Drop a session it did not reach is not stored at all.
Status store_session(AppHandle& app, AppState& state, const std::string& server_url, AuthTokens tokens,
                     std::string user_id, UnsavedTokens unsaved = UnsavedTokens::Keep) {
  std::string token = tokens.token;
  Status saved = store_tokens(state, std::move(tokens), unsaved);
  if (!saved && unsaved == UnsavedTokens::Drop) return saved;
  state.session_user_id.set(user_id);
  state.friend_ids->set({});  // until this session's list is known
  realtime::SessionFeed session{.tokens = session_token_source(app, state),
                                .user_id = std::move(user_id),
                                .friends = state.friend_ids,
                                .refresh_friends = [&app, &state] { refresh_friend_ids(app, state); }};
  realtime::start_ws_client(state.ws_task, app, server_url, std::move(token), std::move(session));
  return saved;
}

// Failure texts of a profile load that mean the account or session is gone.
bool means_session_gone(std::string_view error) {
  static constexpr std::array<std::string_view, 4> kMarkers = {"existiert nicht mehr", "not found", "23503",
                                                                "unauthorized"};
  auto lowered = text::ascii_lower(error);
  for (auto marker : kMarkers) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Status store_tokens(AppState& state, AuthTokens tokens, UnsavedTokens unsaved) {
  const bool keep_unsaved = unsaved == UnsavedTokens::Keep;
  Status saved = state.settings.update([&](PersistedState& stored) {
    PersistedState changed = stored;
    changed.refresh_token = std::move(tokens.refresh_token);
    Status written = save_settings_file(changed);
    if (written || keep_unsaved) stored = std::move(changed);
    return written;
  });
  if (saved || keep_unsaved) state.session_token.set(std::move(tokens.token));
  return saved;
}

boost::asio::awaitable<Result<SessionView>> login_email(AppHandle& app, AppState& state, std::string email,
                                                        std::string password, std::string /*username*/,
                                                        bool create) {
  if (create) co_return fail(kAccountCreationRefused);
  auto settings = copy_settings(state);
  auto tokens = co_await authenticate_email(*state.http, settings.server_url, settings.server_key, std::move(email),
                                            std::move(password));
  if (!tokens) co_return fail(std::move(tokens.error()));
  auto profile = co_await get_my_profile(*state.http, settings.server_url, tokens->token);
  if (!profile) co_return fail(std::move(profile.error()));
  // A sign-in that the next start would not find is not taken: the player
  // reads why, and a previous session stays as it was.
  auto stored = store_session(app, state, settings.server_url, std::move(*tokens), std::move(profile->user_id),
                              UnsavedTokens::Drop);
  if (!stored) co_return fail(kSessionNotSaved + stored.error());
  co_return std::move(profile->view);
}

boost::asio::awaitable<Result<SessionView>> restore_session(AppHandle& app, AppState& state) {
  auto settings = copy_settings(state);
  if (text::is_blank(settings.refresh_token)) {
    realtime::stop_ws_client(state.ws_task, app, settings.server_url);
    co_return logged_out_view(settings.server_url);
  }
  auto tokens = co_await refresh_session(*state.http, settings.server_url, settings.server_key,
                                         std::move(settings.refresh_token));
  // Offline or a server in trouble says nothing about the session: the
  // stored token stays, and the page, told that the server is away, tries
  // again. Only the server's own refusal ends the session.
  auto server_away = [&](std::string text) {
    realtime::stop_ws_client(state.ws_task, app, settings.server_url);
    return fail(std::move(text));
  };
  if (!tokens && tokens.error().server_away()) co_return server_away(tokens.error().message(kSignInUnreachable, ""));
  if (!tokens) co_return clear_session(app, state);
  auto profile = co_await get_my_profile(*state.http, settings.server_url, tokens->token);
  if (!profile && profile.error().server_away()) co_return server_away(std::move(profile.error().text));
  if (!profile) co_return clear_session(app, state);
  store_session(app, state, settings.server_url, std::move(*tokens), std::move(profile->user_id));
  co_return std::move(profile->view);
}

boost::asio::awaitable<Result<SessionView>> reload_profile(AppHandle& app, AppState& state) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  auto load = [&](const SessionCredentials& s) { return get_my_profile(*state.http, s.server_url, s.session_token); };
  auto profile = co_await with_session(app, state, std::move(*session), load);
  if (!profile) co_return fail(std::move(profile.error()));
  state.session_user_id.set(std::move(profile->user_id));
  co_return std::move(profile->view);
}

boost::asio::awaitable<Result<SessionView>> refresh_profile(AppHandle& app, AppState& state) {
  auto snapshot = connection_snapshot(state);
  if (snapshot.session_token.empty()) co_return logged_out_view(snapshot.server_url);
  auto view = co_await reload_profile(app, state);
  if (view) co_return view;
  // A renewal the server refused has signed the player out already.
  if (auto now = connection_snapshot(state); now.session_token.empty()) co_return logged_out_view(now.server_url);
  if (means_session_gone(view.error())) co_return clear_session(app, state);
  co_return view;
}

}  // namespace vb::commands
