/*
 * Each friends command checks for a session with require_session and then sends one RPC. Three of
 * them, add, accept and remove, share friend_action, which wraps one key and value in a JSON
 * object and answers only success or the failure text. list_friends parses its reply with
 * parse_friends_payload and, besides answering the list, replaces state.friend_ids with the user
 * ids whose state matches kFriendState. refresh_friend_ids spawns that same call on the runtime
 * and keeps only that side effect.
 */
#include "commands/friends_commands.hpp"

#include <cstdint>
#include <utility>

#include "base/json/parse.hpp"
#include "base/json/value.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "commands/session_renewal.hpp"
#include "server/client.hpp"

namespace vb::commands {

using namespace server;

namespace {

// Compared with each entry's state in list_friends; only matching entries feed state.friend_ids.
constexpr std::int32_t kFriendState = 0;  // a friend, not a request either way

// Wraps list_friends as awaitable<void> so the runtime can spawn it; its result, including any
// failure, is dropped.
boost::asio::awaitable<void> list_friends_quietly(AppHandle& app, AppState& state) {
  co_await list_friends(app, state);
}

// An RPC that only reports success or refusal, with one text member.
boost::asio::awaitable<Status> friend_action(AppHandle& app, AppState& state, std::string rpc_id, std::string key,
                                             std::string value) {
  auto session = require_session(state);
  // Without a session nothing is sent, and the session check's own error text is the answer.
  if (!session) co_return fail(std::move(session.error()));
  json::Value payload = json::Object{{std::move(key), std::move(value)}};
  auto done = co_await session_rpc_action(app, state, std::move(*session), std::move(rpc_id), std::move(payload));
  // Only whether the action went through is checked; no reply member is read here.
  if (!done) co_return fail(std::move(done.error()));
  co_return Status{};
}

}  // namespace

boost::asio::awaitable<Result<std::vector<FriendView>>> list_friends(AppHandle& app, AppState& state) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  auto text = co_await session_rpc(app, state, std::move(*session), "list_friends", json::Object{});
  if (!text) co_return fail(std::move(text.error()));
  auto payload = parse_friends_payload(*text);
  if (!payload) co_return fail("Freundesliste ungueltig: " + payload.error());
  // A reply with ok false but an empty error is not a failure: its friends list is still answered
  // and used for friend_ids.
  if (!payload->ok && !payload->error.empty()) co_return fail(std::move(payload->error));
  std::vector<std::string> ids;
  for (const auto& f : payload->friends) {
    if (f.state == kFriendState) ids.push_back(f.user_id);
  }
  // Replaced even when no friend matches, so friends removed on the server drop out of friend_ids.
  state.friend_ids->set(std::move(ids));
  co_return std::move(payload->friends);
}

void refresh_friend_ids(AppHandle& app, AppState& state) { app.runtime().spawn(list_friends_quietly(app, state)); }

boost::asio::awaitable<Result<LookupUidResult>> lookup_uid(AppHandle& app, AppState& state, std::string query) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  // Trimmed before the blank check, so "  " counts as blank; the trimmed text is what is sent as
  // uid.
  auto uid = text::trim(query);
  if (uid.empty()) co_return fail("Bitte eine UID oder einen Spielernamen eingeben.");
  json::Value request = json::Object{{"uid", uid}};
  auto text = co_await session_rpc(app, state, std::move(*session), "find_by_uid", std::move(request));
  if (!text) co_return fail(std::move(text.error()));
  auto payload = json::parse(*text);
  // Only a reply that is not JSON fails here; everything else goes to lookup_uid_result_from.
  if (!payload) co_return fail(payload.error().text());
  co_return lookup_uid_result_from(*payload);
}

boost::asio::awaitable<Status> add_friend(AppHandle& app, AppState& state, std::string query) {
  // The trimmed view is copied into a string because friend_action takes owned strings.
  return friend_action(app, state, "add_friend_by_uid", "uid", std::string(text::trim(query)));
}

boost::asio::awaitable<Status> accept_friend(AppHandle& app, AppState& state, std::string user_id) {
  return friend_action(app, state, "accept_friend", "user_id", std::move(user_id));
}

boost::asio::awaitable<Status> remove_friend(AppHandle& app, AppState& state, std::string user_id) {
  return friend_action(app, state, "remove_friend", "user_id", std::move(user_id));
}

}  // namespace vb::commands
