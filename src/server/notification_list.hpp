// The player's co-op notifications as the server keeps them. The server lists
// a player's notifications oldest first, a page at a time with a cursor, and
// keeps friendship notices among them that nobody removes; so the launcher
// reads the list to its end (within a bound) and keeps the codes 101 to 104.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/result.hpp"
#include "server/coop_notification.hpp"
#include "server/request.hpp"

namespace vb::server {

// The most the server lists per page (its `limit` allows 1 to 100), and the
// most pages read for one list: 4,000 notifications, far beyond what a
// player keeps, yet a server whose cursor never ends is left after that.
inline constexpr int kNotificationPageSize = 100;
inline constexpr int kMaxNotificationPages = 40;

// One page of the server's list.
struct NotificationPage {
  std::vector<CoopNotification> coop;  // its co-op notifications, in its order
  std::size_t listed = 0;              // how many notifications it held of any code
  std::string cursor;                  // its `cacheable_cursor`, "" when none
};

// A list reply read as a page: the elements of its `notifications` array that
// parse_coop_notification keeps. A reply that is no object, or has no
// `notifications` array, holds none.
NotificationPage notification_page_in(const json::Value& reply);

// Newest first: by `create_time` descending (server_time.hpp; an unreadable
// time counts as oldest), notifications of the same time in the reverse of
// the order given (the server's order is oldest first).
void order_newest_first(std::vector<CoopNotification>& list);

// The path of one page: "/v2/notification?limit=100", with the cursor of the
// page before when there is one.
std::string notification_page_path(const std::string& cursor);

// GETs the list page by page with the session token, until a page is short,
// comes without a cursor or with the one sent, or kMaxNotificationPages are
// read; answers the co-op notifications newest first. Failures (of any page):
// "Benachrichtigungen nicht erreichbar: <cause>" without a response, the
// http_error_message of a refusal, "Ungueltige Notification-Antwort: <cause>"
// for a body that is not JSON.
boost::asio::awaitable<ServerResult<std::vector<CoopNotification>>> fetch_coop_notifications(http::Client& http,
                                                                                      std::string server_url,
                                                                                      std::string session_token);

}  // namespace vb::server
