// The friends list as the game server's module reports it: one FriendView per
// friend or friendship request, read from the "list_friends" reply and handed
// to the page unchanged; and the answer of a player look-up by number or name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/result.hpp"
#include "server/client.hpp"

namespace vb::server {

// Values pass through as the server sent them: `state` (0 friend, 1 request
// sent, 2 request received), `role` and the join modes get no meaning here.
struct FriendView {
  std::string user_id;
  std::string uid;
  std::string username;
  std::string display_name;
  bool online = false;
  std::int32_t state = 0;
  std::string world_join_mode;
  std::string role{kDefaultRole};
  bool coop_active = false;
  std::string coop_match_id;
  std::string coop_world_name;
  std::string coop_join_mode;
  std::int32_t coop_players = 0;
  std::int32_t coop_max_players = 4;
  std::string avatar_url;

  bool operator==(const FriendView&) const = default;
};
constexpr auto json_record(json::tag<FriendView>) {
  using namespace json;
  using R = FriendView;
  return record<R>("FriendView", required("user_id", &R::user_id), required("uid", &R::uid),
                   required("username", &R::username), required("display_name", &R::display_name),
                   required("online", &R::online), required("state", &R::state),
                   field("world_join_mode", &R::world_join_mode), field("role", &R::role),
                   field("coop_active", &R::coop_active), field("coop_match_id", &R::coop_match_id),
                   field("coop_world_name", &R::coop_world_name), field("coop_join_mode", &R::coop_join_mode),
                   field("coop_players", &R::coop_players), field("coop_max_players", &R::coop_max_players),
                   field("avatar_url", &R::avatar_url));
}
// All fifteen members in declared order; a list of them is the answer of
// `list_friends` ("[]" when empty).
inline void write_json(json::Writer& w, const FriendView& v) { json::write_record(w, v); }
inline std::string serialize_friend_view(const FriendView& v) { return json::to_json(v); }

// The payload of the RPC "list_friends".
struct RpcFriendsPayload {
  bool ok = false;
  std::vector<FriendView> friends;  // empty when the reply's `friends` is no array
  std::string error;
};

// Reads the payload text: an object whose `ok` is a boolean and `error` a
// text when present; `friends` may be anything, but when it is an array every
// element must read as a FriendView. A failure is the reader's description
// with its position.
Result<RpcFriendsPayload> parse_friends_payload(std::string_view payload);

// The answer of `lookup_uid`, built from the "find_by_uid" payload taken as a
// plain JSON value: a member of another type counts as absent.
struct LookupUidResult {
  bool found = false;
  std::string user_id;
  std::string uid;
  std::string username;
  std::string display_name;
  std::string role{kDefaultRole};  // normalized
  std::string error;

  bool operator==(const LookupUidResult&) const = default;
};
constexpr auto json_record(json::tag<LookupUidResult>) {
  using namespace json;
  using R = LookupUidResult;
  return record<R>("LookupUidResult", field("found", &R::found), field("user_id", &R::user_id),
                   field("uid", &R::uid), field("username", &R::username), field("display_name", &R::display_name),
                   field("role", &R::role), field("error", &R::error));
}
inline void write_json(json::Writer& w, const LookupUidResult& v) { json::write_record(w, v); }

LookupUidResult lookup_uid_result_from(const json::Value& payload);

}  // namespace vb::server
