#include "server/notification_list.hpp"

#include <utility>

#include "server/request.hpp"

namespace vb::server {

std::vector<CoopNotification> coop_notifications_in(const json::Value& reply) {
  std::vector<CoopNotification> out;
  const json::Value* list = reply.find("notifications");
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& notification : *list->if_array()) {
    if (auto coop = parse_coop_notification(notification)) out.push_back(std::move(*coop));
  }
  return out;
}

boost::asio::awaitable<ServerResult<std::vector<CoopNotification>>> fetch_coop_notifications(http::Client& http,
                                                                                      std::string server_url,
                                                                                      std::string session_token) {
  auto request = ServerRequest::with_session("GET", server_url, "/v2/notification?limit=25", session_token);
  auto reply = co_await send_request(http, std::move(request));
  auto list = read_body<json::Value>(std::move(reply));
  if (!list)
    co_return list.error().failure("Benachrichtigungen nicht erreichbar: ", "Ungueltige Notification-Antwort: ");
  co_return coop_notifications_in(*list);
}

}  // namespace vb::server
