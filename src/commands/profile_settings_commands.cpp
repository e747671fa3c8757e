#include "commands/profile_settings_commands.hpp"

#include <utility>

#include "base/json/value.hpp"
#include "base/text.hpp"
#include "commands/session_commands.hpp"
#include "server/account.hpp"
#include "server/client.hpp"
#include "server/profile.hpp"
#include "server/rpc_reply.hpp"

namespace vb::commands {

using namespace server;

boost::asio::awaitable<Result<SessionView>> set_avatar(AppState& state, std::string avatar) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  if (avatar != kAvatarLeere && avatar != kAvatarLichtung) co_return fail("Unbekanntes Profilbild.");
  auto updated = co_await update_avatar(*state.http, session->server_url, session->session_token, std::move(avatar));
  if (!updated) co_return fail(std::move(updated.error()));
  auto profile = co_await get_my_profile(*state.http, std::move(session->server_url),
                                         std::move(session->session_token));
  if (!profile) co_return fail(std::move(profile.error()));
  co_return std::move(profile->view);
}

boost::asio::awaitable<Result<SessionView>> set_world_join_mode(AppState& state, std::string mode) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  json::Value payload = json::Object{{"join_mode", text::ascii_lower(text::trim(mode))}};
  auto reply = co_await call_rpc(*state.http, session->server_url, session->session_token, "set_world_join_mode",
                                 std::move(payload));
  if (!reply) co_return fail(std::move(reply.error()));
  if (auto ok = read_ok_reply(*reply, "Modus konnte nicht geaendert werden."); !ok) {
    co_return fail(std::move(ok.error()));
  }
  co_return co_await reload_profile(state, std::move(session->server_url), std::move(session->session_token));
}

}  // namespace vb::commands
