#include "commands/session_renewal.hpp"

#include "base/text.hpp"
#include "commands/session_commands.hpp"
#include "server/auth.hpp"
#include "server/client.hpp"

namespace vb::commands {

namespace {

using Outcome = SessionRenewal::Outcome;

// What the state says when the session is no longer the one a caller found
// spent: signed out, or a newer token.
SessionRenewal current_session(AppState& state) {
  std::string token = state.session_token.snapshot();
  if (token.empty()) return {Outcome::Gone, {}};
  return {Outcome::Renewed, std::move(token)};
}

boost::asio::awaitable<SessionRenewal> renew_now(AppHandle& app, AppState& state, std::string spent) {
  const SessionStart start = session_start(state);
  if (start.session_token != spent) co_return current_session(state);
  const PersistedState& settings = start.settings;
  if (text::is_blank(settings.refresh_token)) co_return SessionRenewal{Outcome::Kept, std::move(spent)};
  auto tokens = co_await server::refresh_session(*state.http, settings.server_url, settings.server_key,
                                                 settings.refresh_token);
  // A sign-in or sign-out that came meanwhile has the last word.
  if (tokens) {
    std::string token = tokens->token;
    if (!store_renewal(state, start.generation, std::move(*tokens))) co_return current_session(state);
    co_return SessionRenewal{Outcome::Renewed, std::move(token)};
  }
  if (tokens.error().server_away()) co_return SessionRenewal{Outcome::Kept, std::move(spent)};
  // Refused: the session ends, unless it was replaced meanwhile or another
  // renewal already took its place.
  if (state.session_token.snapshot() != spent || !clear_session_if_current(app, state, start.generation)) {
    co_return current_session(state);
  }
  co_return SessionRenewal{Outcome::Gone, {}};
}

}  // namespace

boost::asio::awaitable<SessionRenewal> renew_session(AppHandle& app, AppState& state, std::string spent) {
  auto job = [&app, &state, spent = std::move(spent)] { return renew_now(app, state, spent); };
  co_return co_await state.renewals.run(job);
}

realtime::TokenSource session_token_source(AppHandle& app, AppState& state) {
  return [&app, &state](std::string refused) -> boost::asio::awaitable<std::string> {
    std::string token = state.session_token.snapshot();
    // Even a token past its expiry is tried first: a server that does not
    // answer would hold a renewal up to the stall limit, where the socket's
    // own attempt gives up after its connect time-out.
    if (token.empty() || token != refused) co_return token;
    auto renewal = co_await renew_session(app, state, std::move(token));
    co_return std::move(renewal.session_token);
  };
}

boost::asio::awaitable<server::ServerResult<std::string>> session_rpc(AppHandle& app, AppState& state,
                                                                       SessionCredentials session,
                                                                       std::string rpc_id, json::Value payload) {
  auto rpc = [&](const SessionCredentials& s) {
    return server::call_rpc(*state.http, s.server_url, s.session_token, rpc_id, payload);
  };
  co_return co_await with_session(app, state, std::move(session), rpc);
}

boost::asio::awaitable<server::ServerStatus> session_rpc_action(AppHandle& app, AppState& state,
                                                                SessionCredentials session, std::string rpc_id,
                                                                json::Value payload) {
  auto action = [&](const SessionCredentials& s) {
    return server::call_rpc_action(*state.http, s.server_url, s.session_token, rpc_id, payload);
  };
  co_return co_await with_session(app, state, std::move(session), action);
}

}  // namespace vb::commands
