// Whose presence the realtime connection follows. The game server tells a
// session about another user's presence only once the session follows that
// user ("status_follow"), so every connection follows the player's friends
// as the friends list last answered them, and follows again (and unfollows
// those gone) whenever that list changes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/watched.hpp"

namespace vb::realtime {

class WsConnection;

// The friends' user ids, shared between the commands that learn the list
// (any thread) and the connection task that follows it.
using FriendIds = Watched<std::vector<std::string>>;

// At most this many user ids go into one follow message, and the message
// holds at most kMaxFollowMessage bytes: the game server drops the
// connection for an incoming message beyond 4 KiB (Nakama's socket
// max_message_size_bytes).
inline constexpr std::size_t kFollowBatch = 50;
inline constexpr std::size_t kMaxFollowMessage = 4096;

// The messages that follow or unfollow `user_ids`, in their order, in
// batches bounded by kFollowBatch and kMaxFollowMessage:
// {"cid":"<cid>","status_follow":{"user_ids":[…]}} (or "status_unfollow"),
// each with its own cid counted up from `next_cid`. An id too long for a
// message of its own is no user id of the server and is left out.
std::vector<std::string> follow_messages(const std::vector<std::string>& user_ids, bool follow, std::uint64_t& next_cid);

// Follows the friends over `connection` from its start: all of them first,
// then the changes as they come (blank and repeated ids left out). Returns
// only when a send fails (the connection is then over); otherwise it runs
// until it is cancelled.
boost::asio::awaitable<void> follow_friends(WsConnection& connection, FriendIds& friends);

}  // namespace vb::realtime
