#include "commands/session_commands.hpp"

#include <array>
#include <optional>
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

// What store_tokens does when the settings file cannot be written: keep the
// tokens in memory all the same (a renewed session goes on for this run), or
// drop them (a sign-in the next start would not find is not taken).
enum class UnsavedTokens { Keep, Drop };

// Stores a new token pair one lock at a time: the refresh token in the
// settings record and file, then the session token. Answers whether the file
// was written (else the system's text); what happens to the tokens then,
// `unsaved` says. Called inside a change of the session, or while the
// session it renews is current.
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

// Stores a session whose profile has loaded, one lock at a time, in the order
// the rest of the launcher relies on; the realtime connection comes last.
// Answers whether the refresh token reached the settings file; with
// UnsavedTokens::Drop a session it did not reach is not stored at all.
// Called inside a change of the session, or while the session it restores is
// current, so the realtime connection follows the player's last action.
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

// What a restore answers when a sign-in or sign-out by hand came first: the
// session that holds now.
boost::asio::awaitable<Result<SessionView>> current_view(AppHandle& app, AppState& state) {
  auto now = connection_snapshot(state);
  if (now.session_token.empty()) co_return logged_out_view(now.server_url);
  co_return co_await reload_profile(app, state);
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

bool store_renewal(AppState& state, SessionChanges::Generation generation, AuthTokens tokens) {
  return state.session_changes.if_current(generation,
                                          [&] { (void)store_tokens(state, std::move(tokens), UnsavedTokens::Keep); });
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
  auto stored = state.session_changes.change([&] {
    return store_session(app, state, settings.server_url, std::move(*tokens), std::move(profile->user_id),
                         UnsavedTokens::Drop);
  });
  if (!stored) co_return fail(kSessionNotSaved + stored.error());
  co_return std::move(profile->view);
}

boost::asio::awaitable<Result<SessionView>> restore_session(AppHandle& app, AppState& state) {
  // A sign-in or sign-out by hand while the restore is under way wins: then
  // nothing here touches the settings, the session or the realtime
  // connection, and the page reads the session that holds now.
  const SessionStart start = session_start(state);
  const std::string& server_url = start.settings.server_url;
  auto stop_realtime = [&] { realtime::stop_ws_client(state.ws_task, app, server_url); };
  if (text::is_blank(start.settings.refresh_token)) {
    if (!state.session_changes.if_current(start.generation, stop_realtime)) co_return co_await current_view(app, state);
    co_return logged_out_view(server_url);
  }
  auto tokens = co_await refresh_session(*state.http, server_url, start.settings.server_key,
                                         start.settings.refresh_token);
  // Offline or a server in trouble says nothing about the session: the
  // stored token stays, and the page, told that the server is away, tries
  // again. Only the server's own refusal ends the session.
  std::optional<std::string> away;
  if (!tokens && tokens.error().server_away()) away = tokens.error().message(kSignInUnreachable, "");
  std::optional<ServerResult<LoadedProfile>> profile;
  if (tokens) {
    profile = co_await get_my_profile(*state.http, server_url, tokens->token);
    if (!*profile && profile->error().server_away()) away = std::move(profile->error().text);
  }
  if (away) {
    if (!state.session_changes.if_current(start.generation, stop_realtime)) co_return co_await current_view(app, state);
    co_return fail(std::move(*away));
  }
  if (!tokens || !*profile) {
    if (!clear_session_if_current(app, state, start.generation)) co_return co_await current_view(app, state);
    co_return logged_out_view(state.settings.snapshot().server_url);
  }
  const bool stored = state.session_changes.if_current(start.generation, [&] {
    store_session(app, state, server_url, std::move(*tokens), std::move((*profile)->user_id));
  });
  if (!stored) co_return co_await current_view(app, state);
  co_return std::move((*profile)->view);
}

boost::asio::awaitable<Result<SessionView>> reload_profile(AppHandle& app, AppState& state) {
  // A sign-in or sign-out while the profile loads makes it another player's,
  // or none: then the session that holds now is loaded.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const SessionStart start = session_start(state);
    if (start.session_token.empty()) co_return fail(kNotSignedIn);
    SessionCredentials session{start.settings.server_url, start.session_token};
    auto load = [&](const SessionCredentials& s) { return get_my_profile(*state.http, s.server_url, s.session_token); };
    auto profile = co_await with_session(app, state, std::move(session), load);
    if (!profile) co_return fail(std::move(profile.error()));
    const bool current = state.session_changes.if_current(
        start.generation, [&] { state.session_user_id.set(std::move(profile->user_id)); });
    if (current) co_return std::move(profile->view);
  }
  co_return fail(kNotSignedIn);
}

boost::asio::awaitable<Result<SessionView>> refresh_profile(AppHandle& app, AppState& state) {
  const SessionStart start = session_start(state);
  if (start.session_token.empty()) co_return logged_out_view(start.settings.server_url);
  auto view = co_await reload_profile(app, state);
  if (view) co_return view;
  // A renewal the server refused has signed the player out already.
  if (auto now = connection_snapshot(state); now.session_token.empty()) co_return logged_out_view(now.server_url);
  // Gone is the session that was asked about, not one signed in since.
  if (means_session_gone(view.error()) && clear_session_if_current(app, state, start.generation)) {
    co_return logged_out_view(state.settings.snapshot().server_url);
  }
  co_return view;
}

}  // namespace vb::commands
