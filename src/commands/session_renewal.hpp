// Keeping the session alive across the expiry of its token. The game server's
// session token lives a short while (a minute by default); the refresh token
// renews it. Before a request the token's own expiry is looked at (a JWT's
// `exp`, server/session_token), and a request the server refuses with 401 is
// renewed and sent once more. A renewal runs once for everyone who finds the
// token spent while it is under way (AppState::renewals).
//
//   auto session = require_session(state);
//   if (!session) co_return fail(std::move(session.error()));
//   auto list = [&](const SessionCredentials& s) { return call_rpc(*state.http, s.server_url, s.session_token, ...); };
//   auto text = co_await with_session(app, state, std::move(*session), list);
#pragma once
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/json/value.hpp"
#include "realtime/realtime_task.hpp"
#include "server/request.hpp"
#include "server/session_token.hpp"

namespace vb::commands {

// Renews the session whose token `spent` was found expired or refused, with
// the stored refresh token, and stores the new pair as a sign-in does. When
// the token in the state is no longer `spent` (another caller renewed, or the
// player signed in or out meanwhile), nothing is sent and the current state
// answers. A refresh the server refuses (or answers unreadably) signs the
// player out as `logout` does; no answer or a 5xx keeps everything.
boost::asio::awaitable<SessionRenewal> renew_session(AppHandle& app, AppState& state, std::string spent);

// The token the realtime connection takes at each attempt: the session's
// current one, renewed first only when it is the one the server just refused.
realtime::TokenSource session_token_source(AppHandle& app, AppState& state);

// Runs `call` (const SessionCredentials& -> awaitable<ServerResult<T>>) with
// the session, renewed first when its token is spent; when the server refuses
// the token (401), renews and calls once more. A session that turns out to be
// gone answers "Nicht angemeldet." (the player is signed out by then). Name
// the lambda before passing it: g++ 12 destroys a lambda temporary of a
// co_await expression twice.
template <class Call>
auto with_session(AppHandle& app, AppState& state, SessionCredentials session, Call call)
    -> decltype(call(session)) {
  auto renew = [&]() -> boost::asio::awaitable<bool> {
    auto renewal = co_await renew_session(app, state, session.session_token);
    session.session_token = std::move(renewal.session_token);
    co_return renewal.outcome != SessionRenewal::Outcome::Gone;
  };
  if (server::token_spent(session.session_token)) {
    const bool still_signed_in = co_await renew();
    if (!still_signed_in) co_return server::refused(kNotSignedIn);
  }
  auto answer = co_await call(session);
  if (answer || !answer.error().session_refused()) co_return answer;
  const std::string refused = session.session_token;
  const bool still_signed_in = co_await renew();
  if (!still_signed_in) co_return server::refused(kNotSignedIn);
  if (session.session_token == refused) co_return answer;  // nothing new to try
  co_return co_await call(session);
}

// call_rpc and call_rpc_action through with_session.
boost::asio::awaitable<server::ServerResult<std::string>> session_rpc(AppHandle& app, AppState& state,
                                                                       SessionCredentials session,
                                                                       std::string rpc_id, json::Value payload);
boost::asio::awaitable<server::ServerStatus> session_rpc_action(AppHandle& app, AppState& state,
                                                                SessionCredentials session, std::string rpc_id,
                                                                json::Value payload);

}  // namespace vb::commands
