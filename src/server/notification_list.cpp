#include "server/notification_list.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/http/form.hpp"
#include "server/server_time.hpp"

namespace vb::server {

NotificationPage notification_page_in(const json::Value& reply) {
  NotificationPage page;
  if (const json::Value* cursor = reply.find("cacheable_cursor"); cursor && cursor->is_string())
    page.cursor = *cursor->if_string();
  const json::Value* list = reply.find("notifications");
  if (list == nullptr || !list->is_array()) return page;
  page.listed = list->if_array()->size();
  for (const json::Value& notification : *list->if_array()) {
    if (auto coop = parse_coop_notification(notification)) page.coop.push_back(std::move(*coop));
  }
  return page;
}

namespace {

// The later time first, then the later place in the server's list.
bool newer(const auto& a, const auto& b) { return a.time_ns != b.time_ns ? a.time_ns > b.time_ns : a.order > b.order; }

}  // namespace

NewestNotifications::NewestNotifications(std::chrono::system_clock::time_point now, std::size_t max_count,
                                         std::size_t max_bytes)
    : now_(now), max_count_(max_count), max_bytes_(max_bytes) {}

void NewestNotifications::add(std::vector<CoopNotification> page) {
  std::vector<Kept> fresh;
  fresh.reserve(page.size());
  for (CoopNotification& notification : page) {
    if (has_expired(notification, now_)) continue;
    const auto time = server_time_ns(notification.create_time).value_or(std::numeric_limits<std::int64_t>::min());
    fresh.push_back(Kept{time, next_order_++, 0, std::move(notification)});
  }
  std::ranges::sort(fresh, newer<Kept, Kept>);

  // Both runs are newest first; the answer's run is taken from the front of
  // the two. What stays behind could never come back: every later page only
  // adds more before it. The array's "[" is counted at the start, and each
  // notification with the "," or "]" after it.
  std::vector<Kept> merged;
  merged.reserve(std::min(max_count_, kept_.size() + fresh.size()));
  std::size_t used = 1;
  auto old_it = kept_.begin();
  auto fresh_it = fresh.begin();
  while (merged.size() < max_count_ && (old_it != kept_.end() || fresh_it != fresh.end())) {
    const bool from_fresh = old_it == kept_.end() || (fresh_it != fresh.end() && newer(*fresh_it, *old_it));
    Kept& next = from_fresh ? *fresh_it++ : *old_it++;
    if (from_fresh) next.bytes = serialize_notification(next.notification).size() + 1;
    if (1 + next.bytes > max_bytes_) continue;
    if (used + next.bytes > max_bytes_) break;
    used += next.bytes;
    merged.push_back(std::move(next));
  }
  kept_ = std::move(merged);
}

std::vector<CoopNotification> NewestNotifications::take() && {
  std::vector<CoopNotification> out;
  out.reserve(kept_.size());
  for (Kept& kept : kept_) out.push_back(std::move(kept.notification));
  return out;
}

std::string notification_page_path(const std::string& cursor) {
  std::vector<std::pair<std::string, std::string>> query{{"limit", std::to_string(kNotificationPageSize)}};
  if (!cursor.empty()) query.emplace_back("cacheable_cursor", cursor);
  return "/v2/notification?" + http::form_query(query);
}

boost::asio::awaitable<ServerResult<std::vector<CoopNotification>>> fetch_coop_notifications(http::Client& http,
                                                                                      std::string server_url,
                                                                                      std::string session_token) {
  NewestNotifications newest(std::chrono::system_clock::now());
  std::string cursor;
  for (int pages = 0; pages < kMaxNotificationPages; ++pages) {
    auto request = ServerRequest::with_session("GET", server_url, notification_page_path(cursor), session_token);
    auto reply = read_body<json::Value>(co_await send_request(http, std::move(request)));
    if (!reply)
      co_return reply.error().failure("Benachrichtigungen nicht erreichbar: ", "Ungueltige Notification-Antwort: ");
    auto page = notification_page_in(*reply);
    newest.add(std::move(page.coop));
    // The server's cursor stays set at the end (it marks where new ones will
    // start); a short page is the end.
    if (page.listed < static_cast<std::size_t>(kNotificationPageSize) || page.cursor.empty() || page.cursor == cursor)
      break;
    cursor = std::move(page.cursor);
  }
  co_return std::move(newest).take();
}

}  // namespace vb::server
