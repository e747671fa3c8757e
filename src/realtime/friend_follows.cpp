/*
 * Turns the friends list into follow and unfollow messages on one connection. follow_friends keeps
 * the followed ids as a sorted id_set and diffs each snapshot of FriendIds against it. It sends
 * unfollows before follows, then waits for the list to move past the snapshot's version.
 * follow_messages packs ids into batches bounded by count and bytes, taking cids from one counter
 * shared by every message of the connection.
 */
#include "realtime/friend_follows.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "base/json/write.hpp"
#include "base/text.hpp"
#include "realtime/ws_connection.hpp"

namespace vb::realtime {
namespace {

namespace asio = boost::asio;

// Sorted, without repeats or blanks.
std::vector<std::string> id_set(std::vector<std::string> ids) {
  std::erase_if(ids, [](const std::string& id) { return text::is_blank(id); });
  std::ranges::sort(ids);
  // std::unique drops only adjacent repeats, so the sort must come first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

std::vector<std::string> follow_messages(const std::vector<std::string>& user_ids, bool follow,
                                         std::uint64_t& next_cid) {
  const auto message = [follow](std::uint64_t cid, json::Array batch) {
    return json::ObjectBuilder()
        .set("cid", std::to_string(cid))
        .set(follow ? "status_follow" : "status_unfollow",
             json::ObjectBuilder().set("user_ids", json::Value(std::move(batch))))
        .dump();
  };
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < user_ids.size();) {
    // Each id adds its quoted text and, after the first, a comma.
    const std::size_t bare = message(next_cid, {}).size();
    std::size_t bytes = bare;
    json::Array batch;
    for (; i < user_ids.size() && batch.size() < kFollowBatch; ++i) {
      const std::size_t quoted = json::quote(user_ids[i]).size();
      // An id that cannot fit even alone is skipped; breaking here would leave i in place and loop
      // on it forever.
      if (bare + quoted > kMaxFollowMessage) continue;
      // !batch.empty() counts the comma; e.g. bare 40 and quoted ids of 10 bytes: the first adds
      // 10, each later one 11.
      if (bytes + quoted + !batch.empty() > kMaxFollowMessage) break;
      bytes += quoted + !batch.empty();
      batch.emplace_back(user_ids[i]);
    }
    if (!batch.empty()) messages.push_back(message(next_cid++, std::move(batch)));
  }
  return messages;
}

asio::awaitable<void> follow_friends(WsConnection& connection, FriendIds& friends) {
  std::vector<std::string> followed;  // an id_set
  std::uint64_t next_cid = 1;
  for (;;) {
    auto [listed, version] = friends.snapshot();
    std::vector<std::string> now = id_set(std::move(listed));
    std::vector<std::string> gone, added;
    std::ranges::set_difference(followed, now, std::back_inserter(gone));
    std::ranges::set_difference(now, followed, std::back_inserter(added));
    for (const auto& message : follow_messages(gone, false, next_cid)) {
      if (!co_await connection.send_text(message)) co_return;
    }
    for (const auto& message : follow_messages(added, true, next_cid)) {
      if (!co_await connection.send_text(message)) co_return;
    }
    // A failed send has already returned, so this runs only after every message went out.
    followed = std::move(now);
    co_await friends.changed_since(version);
    // Checked after the wait so that a cancelled task sends nothing more.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
  }
}

}  // namespace vb::realtime
