// The player's co-op notifications as the server keeps them. The server lists
// a player's notifications oldest first, a page at a time with a cursor, and
// keeps friendship notices among them that nobody removes; so the launcher
// reads the list to its end (within a bound) and keeps the codes 101 to 104.
// Of those it answers only the newest that a player could ever read, within
// a size the page takes at once; while it reads it holds no more than that
// besides the page at hand, however many notifications a page brings. Nor
// does the server remove invitations whose time is up, which the page would
// hide: they are dropped as they come, so they never push out live ones.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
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
// (As the list comes oldest first, notifications beyond those 4,000, the
// newest, are then not seen.)
inline constexpr int kNotificationPageSize = 100;
inline constexpr int kMaxNotificationPages = 40;

// The most co-op notifications answered, the newest: far more than a player
// works through (the page shows the first few dozen), few enough to go to
// the page at once.
inline constexpr std::size_t kMaxNotificationsKept = 200;
// The most bytes of the answer (the JSON array the page receives): ordinary
// notices take well under a kilobyte each, so this bounds only unusually
// large ones, which would otherwise hold the window while they pass to it.
inline constexpr std::size_t kMaxNotificationBytes = std::size_t{1} << 20;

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

// The newest notifications of a list read page by page, within a number and
// a size of the answer, leaving out those expired at `now` (has_expired): they
// take no place and no byte of either bound. Newest first means by `create_time` descending
// (server_time.hpp; an unreadable time counts as oldest), notifications of
// the same time in the reverse of the server's order (which is oldest first,
// pages taken in turn). The answer is the longest run of the newest that
// fits both bounds; a notification that alone is larger than the size bound
// is passed over, so it never hides the ones before it. Whatever falls
// outside the bounds is let go as each page comes, so the memory held never
// grows with the list.
class NewestNotifications {
 public:
  explicit NewestNotifications(std::chrono::system_clock::time_point now,
                               std::size_t max_count = kMaxNotificationsKept,
                               std::size_t max_bytes = kMaxNotificationBytes);

  // One page's co-op notifications, in the server's order.
  void add(std::vector<CoopNotification> page);
  // What is kept, newest first; its JSON array (json::to_json) has at most
  // max_bytes bytes.
  std::vector<CoopNotification> take() &&;

 private:
  struct Kept {
    std::int64_t time_ns;  // create_time; unreadable: the oldest
    std::uint64_t order;   // place in the server's list
    std::size_t bytes;     // its JSON with the "," or "]" after it
    CoopNotification notification;
  };
  std::chrono::system_clock::time_point now_;
  std::size_t max_count_;
  std::size_t max_bytes_;
  std::uint64_t next_order_ = 0;
  std::vector<Kept> kept_;  // newest first
};

// The path of one page: "/v2/notification?limit=100", with the cursor of the
// page before when there is one.
std::string notification_page_path(const std::string& cursor);

// GETs the list page by page with the session token, until a page is short,
// comes without a cursor or with the one sent, or kMaxNotificationPages are
// read; answers the newest co-op notifications unexpired when the fetch
// began (NewestNotifications with the bounds above) newest first. Failures (of any page):
// "Benachrichtigungen nicht erreichbar: <cause>" without a response, the
// http_error_message of a refusal, "Ungueltige Notification-Antwort: <cause>"
// for a body that is not JSON.
boost::asio::awaitable<ServerResult<std::vector<CoopNotification>>> fetch_coop_notifications(http::Client& http,
                                                                                      std::string server_url,
                                                                                      std::string session_token);

}  // namespace vb::server
