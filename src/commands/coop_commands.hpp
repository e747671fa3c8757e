// The social side of co-op worlds: inviting a friend, asking to join a world,
// answering a join request and looking up a room code. The server holds the
// worlds, codes and requests; none of these commands starts the game or
// changes the managed state. Each checks the session first ("Nicht
// angemeldet.").
#pragma once
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "server/coop_records.hpp"

namespace vb::commands {

// Invites the friend `target_user_id` (trimmed, sent even when empty) into
// the player's world; answers the world's match id ("" when the reply has
// none). A reply whose `ok` is not the boolean true fails with its `error`
// text, else "Einladung konnte nicht gesendet werden.".
boost::asio::awaitable<Result<std::string>> coop_invite_friend(AppHandle& app, AppState& state, std::string target_user_id);

// Asks to join a world by its host's user id, player number or room code:
// each is trimmed (the code upper-cased) and sent only when not empty. Answers
// the server's result when `ok` is true, whatever its `status`; otherwise
// fails with its `error`, else "Beitritt nicht moeglich.".
boost::asio::awaitable<Result<server::JoinRequestResultView>> coop_request_join(AppHandle& app, AppState& state,
                                                                                 std::string host_user_id,
                                                                                 std::string host_uid,
                                                                                 std::string room_code);

// Admits or refuses a player who asked to join. Once the server has taken the
// answer, the join request's notification (when its id is not blank) is
// deleted; a failed deletion is ignored.
boost::asio::awaitable<Status> coop_respond_join_request(AppHandle& app, AppState& state, std::string requester_user_id, bool accept,
                                                         std::string notification_id);

// The world behind a room code (trimmed, then upper-cased; blank: "Bitte
// einen Raumcode eingeben."). Not `ok`: the reply's `error`, else "Raumcode
// ungueltig.".
boost::asio::awaitable<Result<server::ResolveCodeView>> coop_resolve_code(AppHandle& app, AppState& state, std::string room_code);

}  // namespace vb::commands
