#include "server/coop_notification.hpp"

#include "base/json/parse.hpp"
#include "server/rpc_reply.hpp"

namespace vb::server {
namespace {

// The notification's content: an object, or a text holding one. Anything
// else (and text that does not read as JSON) has no members.
json::Value content_of(const json::Value& notification) {
  const json::Value* content = notification.find("content");
  if (content == nullptr) return json::Object{};
  if (content->is_object()) return *content;
  if (const std::string* text = content->if_string()) {
    if (auto parsed = json::parse(*text)) return std::move(*parsed);
  }
  return json::Object{};
}

}  // namespace

std::optional<CoopNotification> parse_coop_notification(const json::Value& notification) {
  const json::Value* code_value = notification.find("code");
  const std::int64_t* code64 = code_value != nullptr ? code_value->if_int64() : nullptr;
  if (code64 == nullptr) return std::nullopt;
  const auto code = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*code64)));
  if (code < 101 || code > 104) return std::nullopt;

  const json::Value content = content_of(notification);
  const json::Value* expires = content.find("expires_at");
  const std::int64_t* expires_at = expires != nullptr ? expires->if_int64() : nullptr;
  return CoopNotification{
      .id = text_member(notification, "id"),
      .code = code,
      .subject = text_member(notification, "subject"),
      .create_time = text_member(notification, "create_time"),
      .sender_id = text_member(notification, "sender_id"),
      .kind = text_member(content, "kind"),
      .match_id = text_member(content, "match_id"),
      .room_code = text_member(content, "room_code"),
      .world_name = text_member(content, "world_name"),
      .host_user_id = text_member(content, "host_user_id"),
      .host_uid = text_member(content, "host_uid"),
      .host_name = text_member(content, "host_name"),
      .join_mode = text_member(content, "join_mode"),
      .request_id = text_member(content, "request_id"),
      .requester_user_id = text_member(content, "requester_user_id"),
      .requester_uid = text_member(content, "requester_uid"),
      .requester_name = text_member(content, "requester_name"),
      .expires_at = expires_at != nullptr ? *expires_at : 0,
  };
}

bool has_expired(const CoopNotification& notification, std::chrono::system_clock::time_point now) {
  // The page compares milliseconds (expires_at * 1000 > now); for whole
  // seconds that is the same as comparing with now's whole seconds, and
  // needs no multiplication that a huge expiry would overflow.
  const std::int64_t now_s = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  return notification.expires_at != 0 && notification.expires_at <= now_s;
}

}  // namespace vb::server
