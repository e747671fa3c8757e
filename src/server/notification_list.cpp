#include "server/notification_list.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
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

void order_newest_first(std::vector<CoopNotification>& list) {
  auto when = [](const CoopNotification& n) {
    return server_time_ns(n.create_time).value_or(std::numeric_limits<std::int64_t>::min());
  };
  std::vector<std::pair<std::int64_t, CoopNotification>> keyed;
  keyed.reserve(list.size());
  for (auto it = list.rbegin(); it != list.rend(); ++it) keyed.emplace_back(when(*it), std::move(*it));
  std::ranges::stable_sort(keyed, std::ranges::greater{}, &std::pair<std::int64_t, CoopNotification>::first);
  list.clear();
  for (auto& [time, notification] : keyed) list.push_back(std::move(notification));
}

std::string notification_page_path(const std::string& cursor) {
  std::vector<std::pair<std::string, std::string>> query{{"limit", std::to_string(kNotificationPageSize)}};
  if (!cursor.empty()) query.emplace_back("cacheable_cursor", cursor);
  return "/v2/notification?" + http::form_query(query);
}

boost::asio::awaitable<ServerResult<std::vector<CoopNotification>>> fetch_coop_notifications(http::Client& http,
                                                                                      std::string server_url,
                                                                                      std::string session_token) {
  std::vector<CoopNotification> out;
  std::string cursor;
  for (int pages = 0; pages < kMaxNotificationPages; ++pages) {
    auto request = ServerRequest::with_session("GET", server_url, notification_page_path(cursor), session_token);
    auto reply = read_body<json::Value>(co_await send_request(http, std::move(request)));
    if (!reply)
      co_return reply.error().failure("Benachrichtigungen nicht erreichbar: ", "Ungueltige Notification-Antwort: ");
    auto page = notification_page_in(*reply);
    std::ranges::move(page.coop, std::back_inserter(out));
    // The server's cursor stays set at the end (it marks where new ones will
    // start); a short page is the end.
    if (page.listed < static_cast<std::size_t>(kNotificationPageSize) || page.cursor.empty() || page.cursor == cursor)
      break;
    cursor = std::move(page.cursor);
  }
  order_newest_first(out);
  co_return out;
}

}  // namespace vb::server
