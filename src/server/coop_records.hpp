// The co-op world records the game server reports: the player's active world
// (inside the profile), the world a room code names, and the outcome of a
// join request; with their readers and their writers for the page.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/result.hpp"

namespace vb::server {

struct ActiveLobbyView {
  std::string match_id;
  std::string room_code;
  std::string world_name;
  std::string join_mode;
  std::int32_t max_players = 4;
  std::int32_t player_count = 0;

  bool operator==(const ActiveLobbyView&) const = default;
};
constexpr auto json_record(json::tag<ActiveLobbyView>) {
  using namespace json;
  using R = ActiveLobbyView;
  return record<R>("ActiveLobbyView", field("match_id", &R::match_id), field("room_code", &R::room_code),
                   field("world_name", &R::world_name), field("join_mode", &R::join_mode),
                   field("max_players", &R::max_players), field("player_count", &R::player_count));
}
inline void write_json(json::Writer& w, const ActiveLobbyView& v) { json::write_record(w, v); }

struct ResolveCodeView {
  bool ok = false;
  std::string error;
  std::string match_id;
  std::string room_code;
  std::string world_name;
  std::string join_mode;
  std::int32_t max_players = 4;
  std::int32_t player_count = 0;
  std::string host_user_id;
  std::string host_uid;
  std::string host_name;

  bool operator==(const ResolveCodeView&) const = default;
};
constexpr auto json_record(json::tag<ResolveCodeView>) {
  using namespace json;
  using R = ResolveCodeView;
  return record<R>("ResolveCodeView", field("ok", &R::ok), field("error", &R::error), field("match_id", &R::match_id),
                   field("room_code", &R::room_code), field("world_name", &R::world_name),
                   field("join_mode", &R::join_mode), field("max_players", &R::max_players),
                   field("player_count", &R::player_count), field("host_user_id", &R::host_user_id),
                   field("host_uid", &R::host_uid), field("host_name", &R::host_name));
}
inline void write_json(json::Writer& w, const ResolveCodeView& v) { json::write_record(w, v); }

struct JoinRequestResultView {
  bool ok = false;
  std::string status;  // "approved" with a match id: the join may start at once
  std::string error;
  std::string match_id;
  std::string room_code;
  std::string world_name;
  std::string host_user_id;
  std::string host_uid;
  std::string host_name;

  bool operator==(const JoinRequestResultView&) const = default;
};
constexpr auto json_record(json::tag<JoinRequestResultView>) {
  using namespace json;
  using R = JoinRequestResultView;
  return record<R>("JoinRequestResultView", field("ok", &R::ok), field("status", &R::status),
                   field("error", &R::error), field("match_id", &R::match_id), field("room_code", &R::room_code),
                   field("world_name", &R::world_name), field("host_user_id", &R::host_user_id),
                   field("host_uid", &R::host_uid), field("host_name", &R::host_name));
}
inline void write_json(json::Writer& w, const JoinRequestResultView& v) { json::write_record(w, v); }

// The value of the profile's `active_lobby`: none unless it is an object
// whose `match_id` is not blank; a wrongly typed field fails (the text has no
// position; the profile reader adds it).
Result<std::optional<ActiveLobbyView>> parse_active_lobby(const json::Value& value);

// The payload texts of "coop_resolve_code" and "coop_request_join"; a failure
// is the reader's description with its position.
Result<ResolveCodeView> parse_resolve_code_view(std::string_view payload);
Result<JoinRequestResultView> parse_join_request_result(std::string_view payload);

}  // namespace vb::server
