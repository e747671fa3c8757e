// One co-op notification of the game server (codes 101 invitation, 102 join
// request, 103 approved and 104 refused request), the same to the page
// whether it was fetched or pushed over the realtime connection.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace vb::server {

struct CoopNotification {
  std::string id;
  std::int32_t code = 0;
  std::string subject;
  std::string create_time;
  std::string sender_id;
  std::string kind;
  std::string match_id;
  std::string room_code;
  std::string world_name;
  std::string host_user_id;
  std::string host_uid;
  std::string host_name;
  std::string join_mode;
  std::string request_id;
  std::string requester_user_id;
  std::string requester_uid;
  std::string requester_name;
  std::int64_t expires_at = 0;  // unix seconds, 0 for none

  bool operator==(const CoopNotification&) const = default;
};

// Written only; the server's form is read by parse_coop_notification.
constexpr auto json_record(json::tag<CoopNotification>) {
  using namespace json;
  using R = CoopNotification;
  return record<R>("CoopNotification", field("id", &R::id), field("code", &R::code), field("subject", &R::subject),
                   field("create_time", &R::create_time), field("sender_id", &R::sender_id),
                   field("kind", &R::kind), field("match_id", &R::match_id), field("room_code", &R::room_code),
                   field("world_name", &R::world_name), field("host_user_id", &R::host_user_id),
                   field("host_uid", &R::host_uid), field("host_name", &R::host_name),
                   field("join_mode", &R::join_mode), field("request_id", &R::request_id),
                   field("requester_user_id", &R::requester_user_id), field("requester_uid", &R::requester_uid),
                   field("requester_name", &R::requester_name), field("expires_at", &R::expires_at));
}

// The 18 keys in declared order, compact.
inline void write_json(json::Writer& w, const CoopNotification& v) { json::write_record(w, v); }
inline std::string serialize_notification(const CoopNotification& v) { return json::to_json(v); }

// The co-op notification in one server notification, or none unless its
// `code` is a JSON integer whose low 32 bits read 101 to 104. Members of
// another JSON type read as "" (texts) or 0 (`expires_at`); `content` may be
// an object or a text holding one (unreadable text counts as empty). Never
// fails.
std::optional<CoopNotification> parse_coop_notification(const json::Value& notification);

// Whether its time is up at `now`: it names an expiry (`expires_at` not 0,
// negative ones included) that is not after `now`. The page hides exactly
// these (isNoticeVisible in web/src/pages/social_model.js), so what the
// launcher drops and what the page hides never differ.
bool has_expired(const CoopNotification& notification, std::chrono::system_clock::time_point now);

}  // namespace vb::server
