// The friends list of the page. The server keeps the friendships and decides
// every case; the launcher keeps only the friends' user ids, for the realtime
// connection to follow their presence. Each command checks the session first
// ("Nicht angemeldet.") and sends one RPC.
#pragma once
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "server/friend_view.hpp"

namespace vb::commands {

// Friends and friendship requests in the server's order. An unreadable reply
// fails with "Freundesliste ungueltig: <reader's text>"; `ok` false with a
// non-empty `error` fails with that text; otherwise the list is answered and
// the user ids of its friends (state 0, not the requests) go to
// `state.friend_ids`.
boost::asio::awaitable<Result<std::vector<server::FriendView>>> list_friends(AppHandle& app, AppState& state);

// Runs list_friends in the background, for `state.friend_ids` alone.
void refresh_friend_ids(AppHandle& app, AppState& state);

// Looks a player up by number or name (`query` trimmed; blank: "Bitte eine
// UID oder einen Spielernamen eingeben."). Any payload that is JSON succeeds:
// a refusal reaches the page through `found` and `error`.
boost::asio::awaitable<Result<server::LookupUidResult>> lookup_uid(AppHandle& app, AppState& state, std::string query);

// Sends a friendship request to the player `query` names, trimmed; a blank
// query is sent too and left to the server.
boost::asio::awaitable<Status> add_friend(AppHandle& app, AppState& state, std::string query);

// Accepts the request of `user_id`, sent exactly as received.
boost::asio::awaitable<Status> accept_friend(AppHandle& app, AppState& state, std::string user_id);

// Removes a friend, declines a request received or withdraws one sent;
// `user_id` is sent exactly as received.
boost::asio::awaitable<Status> remove_friend(AppHandle& app, AppState& state, std::string user_id);

}  // namespace vb::commands
