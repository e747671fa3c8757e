// The player's co-op notifications as the server lists them: one page of at
// most 25, of which only the codes 101 to 104 are kept.
#pragma once
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/result.hpp"
#include "server/coop_notification.hpp"
#include "server/request.hpp"

namespace vb::server {

// The co-op notifications of a list reply, in its order: those elements of
// its `notifications` array that parse_coop_notification keeps. A reply that
// is no object, or has no `notifications` array, holds none.
std::vector<CoopNotification> coop_notifications_in(const json::Value& reply);

// GET "/v2/notification?limit=25" with the session token. Failures:
// "Benachrichtigungen nicht erreichbar: <cause>" without a response, the
// http_error_message of a refusal, "Ungueltige Notification-Antwort: <cause>"
// for a body that is not JSON.
boost::asio::awaitable<ServerResult<std::vector<CoopNotification>>> fetch_coop_notifications(http::Client& http,
                                                                                      std::string server_url,
                                                                                      std::string session_token);

}  // namespace vb::server
