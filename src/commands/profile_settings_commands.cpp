/*
 * Changes one profile setting on the server, then loads the profile again to answer the new
 * SessionView. set_avatar checks the id against the two constants before sending anything and does
 * its own reload. set_world_join_mode sends an RPC, checks the reply's ok member, and leaves the
 * reload to reload_profile.
 */
#include "commands/profile_settings_commands.hpp"

#include <utility>

#include "base/json/value.hpp"
#include "base/text.hpp"
#include "commands/session_commands.hpp"
#include "commands/session_renewal.hpp"
#include "server/account.hpp"
#include "server/client.hpp"
#include "server/profile.hpp"
#include "server/rpc_reply.hpp"

namespace vb::commands {

using namespace server;

boost::asio::awaitable<Result<SessionView>> set_avatar(AppHandle& app, AppState& state, std::string avatar) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  // The comparison is exact, so " ellie_leere" or a different case is refused before any request.
  if (avatar != kAvatarLeere && avatar != kAvatarLichtung) co_return fail("Unbekanntes Profilbild.");
  auto update = [&](const SessionCredentials& s) {
    return update_avatar(*state.http, s.server_url, s.session_token, avatar);
  };
  auto updated = co_await with_session(app, state, std::move(*session), update);
  if (!updated) co_return fail(std::move(updated.error()));
  // The session is read again after the update, so the reload uses the credentials current at that
  // point rather than those the update started with.
  auto current = require_session(state);
  if (!current) co_return fail(std::move(current.error()));
  auto load = [&](const SessionCredentials& s) { return get_my_profile(*state.http, s.server_url, s.session_token); };
  auto profile = co_await with_session(app, state, std::move(*current), load);
  if (!profile) co_return fail(std::move(profile.error()));
  co_return std::move(profile->view);
}

boost::asio::awaitable<Result<SessionView>> set_world_join_mode(AppHandle& app, AppState& state, std::string mode) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  // The mode is not checked here and the server's reply decides; for example, " Friends " is sent
  // as "friends".
  json::Value payload = json::Object{{"join_mode", text::ascii_lower(text::trim(mode))}};
  auto reply = co_await session_rpc(app, state, std::move(*session), "set_world_join_mode", std::move(payload));
  if (!reply) co_return fail(std::move(reply.error()));
  if (auto ok = read_ok_reply(*reply, "Modus konnte nicht geaendert werden."); !ok) {
    co_return fail(std::move(ok.error()));
  }
  // reload_profile stores the user id while the session is unchanged and tries up to three times
  // if it changes during the load.
  co_return co_await reload_profile(app, state);
}

}  // namespace vb::commands
