/*
 * Implements the admin panel's commands on top of the session RPC helpers. Each one first takes
 * the stored session, checks its target, sends one RPC and turns the reply or the error into its
 * result. A role change goes through session_rpc_action and then reload_profile. A ban goes
 * through session_rpc_action alone. The security log goes through session_rpc, and
 * read_security_events parses the reply text.
 */
#include "commands/admin_commands.hpp"

#include <algorithm>
#include <utility>

#include "base/json/value.hpp"
#include "base/text.hpp"
#include "commands/session_commands.hpp"
#include "commands/session_renewal.hpp"
#include "server/client.hpp"

namespace vb::commands {

using namespace server;

namespace {

// This is also true for an empty view, but admin_set_ban calls it only after refusing a blank
// target. So "12345" goes as target_uid and "abc-1" as target_user_id.
bool ascii_digits_only(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

boost::asio::awaitable<Result<SessionView>> admin_set_role(AppHandle& app, AppState& state, std::string target, std::string role) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  auto uid = text::trim(target);
  if (uid.empty()) co_return fail("Bitte Ziel-UID oder Spielernamen eingeben.");
  // The role is not checked here: any text goes to the server once trimmed and lower-cased, so "
  // Admin " is sent as "admin".
  json::Value payload = json::Object{{"role", text::ascii_lower(text::trim(role))}, {"uid", uid}};
  auto changed = co_await session_rpc_action(app, state, *session, "admin_set_role", std::move(payload));
  if (!changed) co_return fail(std::move(changed.error()));
  co_return co_await reload_profile(app, state);
}

boost::asio::awaitable<Status> admin_set_ban(AppHandle& app, AppState& state, std::string target, bool banned, std::string reason) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  auto who = text::trim(target);
  if (who.empty()) co_return fail("Bitte Spieler-ID oder User-ID angeben.");
  json::Value payload = json::Object{{"banned", banned},
                                     {"reason", text::trim(reason)},
                                     {ascii_digits_only(who) ? "target_uid" : "target_user_id", who}};
  auto done = co_await session_rpc_action(app, state, std::move(*session), "admin_set_ban", std::move(payload));
  if (!done) co_return fail(std::move(done.error()));
  co_return Status{};
}

boost::asio::awaitable<Result<std::vector<SecurityEventView>>> admin_list_security_events(AppHandle& app, AppState& state) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  auto text = co_await session_rpc(app, state, std::move(*session), "admin_list_security_events", json::Object{});
  if (!text) co_return fail(std::move(text.error()));
  co_return read_security_events(*text);
}

}  // namespace vb::commands
