// The admin panel's commands: give a player a role, ban or unban a player,
// list the server's security log. The page shows the panel to admins only,
// but nothing here rests on that: the server checks the caller's role on
// every call and its refusal is answered as the error text. Each command
// needs a session ("Nicht angemeldet.", tested before its arguments).
#pragma once
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "server/security_event.hpp"
#include "server/session_view.hpp"

namespace vb::commands {

// Sends `role` (trimmed, ASCII lower-cased, whatever it is) for the player
// `target` names (trimmed; blank: "Bitte Ziel-UID oder Spielernamen
// eingeben."). Then reloads the caller's own profile, stores its user id and
// answers the caller's view, which shows a change of the caller's own role.
boost::asio::awaitable<Result<server::SessionView>> admin_set_role(AppHandle& app, AppState& state, std::string target,
                                                                   std::string role);

// Bans (`banned` true) or unbans a player, with `reason` trimmed. `target`
// (trimmed; blank: "Bitte Spieler-ID oder User-ID angeben.") goes as
// `target_uid` when it holds ASCII digits only, else as `target_user_id`.
boost::asio::awaitable<Status> admin_set_ban(AppHandle& app, AppState& state, std::string target, bool banned, std::string reason);

// The security log in the server's order, each entry with its five members.
boost::asio::awaitable<Result<std::vector<server::SecurityEventView>>> admin_list_security_events(AppHandle& app, AppState& state);

}  // namespace vb::commands
