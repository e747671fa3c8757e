#include "server/friend_view.hpp"

#include <utility>

#include "server/rpc_reply.hpp"

namespace vb::server {

namespace {

// The payload with `friends` taken as any JSON value: checks the object, `ok`,
// `error`, repeated members and what follows the object.
struct FriendsPayloadHead {
  bool ok = false;
  json::Value friends;
  std::string error;
};
constexpr auto json_record(json::tag<FriendsPayloadHead>) {
  using namespace json;
  using R = FriendsPayloadHead;
  return record<R>("RpcFriendsPayload", field("ok", &R::ok), field("friends", &R::friends),
                   field("error", &R::error));
}

// The same text read once more for the friends themselves, so that a member a
// friend repeats is caught and every failure keeps its place in the text.
struct FriendsList {
  std::vector<FriendView> friends;
};
constexpr auto json_record(json::tag<FriendsList>) {
  return json::record<FriendsList>("RpcFriendsPayload", json::field("friends", &FriendsList::friends));
}

}  // namespace

Result<RpcFriendsPayload> parse_friends_payload(std::string_view payload) {
  auto head = json::read<FriendsPayloadHead>(payload);
  if (!head) return fail(head.error().text());
  RpcFriendsPayload out{.ok = head->ok, .friends = {}, .error = std::move(head->error)};
  if (head->friends.is_array()) {
    auto list = json::read<FriendsList>(payload);
    if (!list) return fail(list.error().text());
    out.friends = std::move(list->friends);
  }
  return out;
}

LookupUidResult lookup_uid_result_from(const json::Value& payload) {
  return LookupUidResult{
      .found = is_true_member(payload, "found"),
      .user_id = text_member(payload, "user_id"),
      .uid = text_member(payload, "uid"),
      .username = text_member(payload, "username"),
      .display_name = text_member(payload, "display_name"),
      .role = normalize_role(text_member(payload, "role")),
      .error = text_member(payload, "error"),
  };
}

}  // namespace vb::server
