#include "server/notification_list.hpp"

#include <utility>

#include "base/json/parse.hpp"
#include "server/client.hpp"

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

boost::asio::awaitable<Result<std::vector<CoopNotification>>> fetch_coop_notifications(http::Client& http,
                                                                                      std::string server_url,
                                                                                      std::string session_token) {
  http::Request request;
  request.method = "GET";
  request.url = base_url(server_url) + "/v2/notification?limit=25";
  request.headers = {{"Authorization", bearer_header(session_token)}};
  auto response = co_await http.request(std::move(request));
  if (!response) co_return fail("Benachrichtigungen nicht erreichbar: " + response.error());
  if (response->status < 200 || response->status > 299) co_return fail(http_error_message(*response));
  auto reply = json::parse(response->body);
  if (!reply) co_return fail("Ungueltige Notification-Antwort: " + reply.error().text());
  co_return coop_notifications_in(*reply);
}

}  // namespace vb::server
