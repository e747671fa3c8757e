// The co-op notification list: reading the server's time stamps, the order
// the page gets, and reading the server's pages to their end within a bound.
#include "server/notification_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>

#include "base/json/write.hpp"
#include "server/server_time.hpp"
#include "support/server_fixture.hpp"
#include "support/fake_session_token.hpp"
#include "support/test_http_server.hpp"

namespace vb::server {
namespace {

TEST(ServerTime, ReadsTheServersTimeStamps) {
  constexpr std::int64_t noon = 1'767'268'800LL * 1'000'000'000;  // 2026-01-01T12:00:00Z
  const struct {
    std::string text;
    std::optional<std::int64_t> ns;
  } cases[] = {
      {"2026-01-01T12:00:00Z", noon},
      {"2026-01-01T12:00:00.5Z", noon + 500'000'000},
      {"2026-01-01T12:00:00.000001Z", noon + 1'000},
      {"2026-01-01T12:00:00.1234567891Z", noon + 123'456'789},
      {"2026-01-01T13:30:00+01:30", noon},
      {"2026-01-01T10:00:00-02:00", noon},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.75Z", -250'000'000},
      {"2262-04-11T23:47:16.854775807Z", std::numeric_limits<std::int64_t>::max()},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"2026-02-30T12:00:00Z", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-01-01T12:00:00", std::nullopt},
      {"2026-01-01T12:00:00.Z", std::nullopt},
      {"2026-01-01T12:00:00Z ", std::nullopt},
      {"2026-1-01T12:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(server_time_ns(c.text), c.ns) << c.text;
}

// The time of the fetch in the tests that give it: half a second into
// 2026-01-01T12:01:00Z, after every notice's create_time below.
constexpr std::int64_t kNowS = 1'767'268'860;
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(kNowS)) + std::chrono::milliseconds(500);

CoopNotification at(std::string id, std::string create_time) {
  return CoopNotification{.id = std::move(id), .code = 101, .create_time = std::move(create_time)};
}

std::vector<std::string> ids_of(const std::vector<CoopNotification>& list) {
  std::vector<std::string> ids;
  for (const auto& n : list) ids.push_back(n.id);
  return ids;
}

TEST(NotificationOrder, NewestFirstTiesInReverseUnreadableLast) {
  // In the server's order (oldest first); the fraction decides, not the text.
  NewestNotifications newest(kNow);
  newest.add({
      at("unreadable", "gestern"),
      at("noon", "2026-01-01T12:00:00Z"),
      at("tie-first", "2026-01-01T12:00:00.5Z"),
  });
  newest.add({
      at("tie-second", "2026-01-01T12:00:00.500Z"),
      at("later", "2026-01-01T12:00:00.75Z"),
      at("offset", "2026-01-01T13:00:01+01:00"),
  });
  EXPECT_EQ(ids_of(std::move(newest).take()),
            (std::vector<std::string>{"offset", "later", "tie-second", "tie-first", "noon", "unreadable"}));
}

// A notice whose JSON in the answer (with its "," or "]") takes `bytes`.
CoopNotification sized(std::string id, int second, std::size_t bytes, std::int64_t expires_at = 0) {
  auto notice = at(std::move(id), "2026-01-01T12:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "Z");
  notice.expires_at = expires_at;
  notice.subject = std::string(bytes - json::to_json(notice).size() - 1, 's');
  return notice;
}

// Pages in the server's order; each notice is named after its second, so the
// newest first reads from the highest number down.
TEST(NewestNotifications, KeepsTheNewestLiveOnesWithinCountAndSize) {
  constexpr std::int64_t past = kNowS - 3600;
  constexpr std::int64_t future = kNowS + 3600;
  const struct {
    const char* what;
    std::vector<std::vector<CoopNotification>> pages;
    std::size_t max_count;
    std::size_t max_bytes;
    std::vector<std::string> ids;
  } cases[] = {
      {"count, across pages",
       {{sized("1", 1, 1000), sized("2", 2, 1000)}, {sized("3", 3, 1000), sized("4", 4, 1000)}},
       3, 100'000, {"4", "3", "2"}},
      {"a later page older than all kept adds nothing",
       {{sized("5", 5, 1000), sized("6", 6, 1000)}, {sized("1", 1, 1000)}},
       2, 100'000, {"6", "5"}},
      {"a later page with an older one among newer ones",
       {{sized("3", 3, 1000), sized("4", 4, 1000)}, {sized("1", 1, 1000), sized("5", 5, 1000)}},
       3, 100'000, {"5", "4", "3"}},
      // "[" and three notices of 1,000 bytes: 3,001 bytes.
      {"size: exactly full", {{sized("1", 1, 1000), sized("2", 2, 1000), sized("3", 3, 1000)}}, 10, 3001, {"3", "2", "1"}},
      {"size: a byte short ends the run", {{sized("1", 1, 1000), sized("2", 2, 1000), sized("3", 3, 1000)}}, 10, 3000,
       {"3", "2"}},
      {"size: the run ends at the first that does not fit, smaller older ones stay out",
       {{sized("1", 1, 500), sized("2", 2, 2000), sized("3", 3, 1000)}}, 10, 2500, {"3"}},
      {"size: one larger than the whole answer is passed over",
       {{sized("1", 1, 1000), sized("2", 2, 1000)}, {sized("3", 3, 5000)}}, 10, 3000, {"2", "1"}},
      {"size: newer ones push out what no longer fits",
       {{sized("1", 1, 1000), sized("2", 2, 1000)}, {sized("3", 3, 1500)}}, 10, 3000, {"3", "2"}},
      // Expired ones (the page hides them; named "x" and their second) leave
      // every place and byte to the live ones, however many and large.
      {"expired ones newer than all live ones",
       {{sized("1", 1, 1000, future), sized("2", 2, 1000), sized("3", 3, 1000, future)},
        {sized("x4", 4, 1000, past), sized("x5", 5, 1000, past), sized("x6", 6, 1000, past)}},
       3, 100'000, {"3", "2", "1"}},
      // The page's rule at the second: up at expires_at itself, still live a
      // second before it; any negative expiry is up, 0 is none.
      {"mixed, at the edge of the second",
       {{sized("1", 1, 1000, kNowS + 1), sized("x2", 2, 1000, kNowS), sized("3", 3, 1000),
         sized("x4", 4, 1000, -1), sized("5", 5, 1000, std::numeric_limits<std::int64_t>::max())},
        {sized("x6", 6, 1000, std::numeric_limits<std::int64_t>::min()), sized("7", 7, 1000, future)}},
       10, 100'000, {"7", "5", "3", "1"}},
      {"all expired", {{sized("x1", 1, 1000, past), sized("x2", 2, 1000, 1)}, {sized("x3", 3, 1000, past)}}, 10,
       100'000, {}},
      // "[" and two live notices of 1,000 bytes fill 2,001; either expired
      // one alone would fit, and both before them would leave no room.
      {"large expired ones take no bytes",
       {{sized("1", 1, 1000), sized("2", 2, 1000, future)}, {sized("x3", 3, 1500, past), sized("x4", 4, 1500, past)}},
       10, 2001, {"2", "1"}},
  };
  for (const auto& c : cases) {
    NewestNotifications newest(kNow, c.max_count, c.max_bytes);
    for (const auto& page : c.pages) newest.add(page);
    const auto kept = std::move(newest).take();
    EXPECT_EQ(ids_of(kept), c.ids) << c.what;
    EXPECT_LE(json::to_json(kept).size(), c.max_bytes) << c.what;
  }
}

// A server whose list never ends: every page full, every cursor new.
TEST(NotificationList, ReadingStopsAfterTheBoundOfPages) {
  std::string page = R"({"notifications":[)";
  for (int i = 0; i < kNotificationPageSize; ++i) {
    page += (i ? "," : "") + std::string(R"({"id":"n)") + std::to_string(i) + R"(","code":)" + (i ? "-2" : "101") +
            R"(,"create_time":"2026-01-01T12:00:00Z"})";
  }
  page += "]";
  std::atomic<int> pages{0};
  std::atomic<bool> cursor_sent_back{true};
  test::TestHttpServer endless([&](const test::ReceivedRequest& request) {
    const int n = pages++;
    if (n > 0 && request.target != "/v2/notification?limit=100&cacheable_cursor=c%3D" + std::to_string(n - 1))
      cursor_sent_back = false;
    return test::Reply{.body = page + R"(,"cacheable_cursor":"c=)" + std::to_string(n) + R"("})"};
  });
  test::RecordingApp app;
  http::Client client;
  auto list = test::await(app.runtime(), fetch_coop_notifications(client, endless.url(), "token"));
  ASSERT_TRUE(list);
  EXPECT_EQ(pages.load(), kMaxNotificationPages);
  EXPECT_TRUE(cursor_sent_back.load());
  EXPECT_EQ(list->size(), static_cast<std::size_t>(kMaxNotificationPages));
}

// A server that sends far more than it is asked for, on every page: the
// answer is still the newest that the bounds allow, from the last page.
TEST(NotificationList, PagesLargerThanAskedForKeepOnlyTheNewest) {
  constexpr int kPerPage = 1000;
  std::atomic<int> pages{0};
  test::TestHttpServer generous([&](const test::ReceivedRequest&) {
    const std::string n = std::to_string(pages++);
    std::string page = R"({"notifications":[)";
    for (int i = 0; i < kPerPage; ++i) {
      page += (i ? "," : "") + std::string(R"({"id":"p)") + n + "-" + std::to_string(i) +
              R"(","code":101,"create_time":"2026-01-01T12:00:00Z"})";
    }
    return test::Reply{.body = page + R"(],"cacheable_cursor":"c)" + n + R"("})"};
  });
  test::RecordingApp app;
  http::Client client;
  auto list = test::await(app.runtime(), fetch_coop_notifications(client, generous.url(), "token"));
  ASSERT_TRUE(list);
  EXPECT_EQ(pages.load(), kMaxNotificationPages);
  std::vector<std::string> newest;
  for (int i = kPerPage - 1; newest.size() < kMaxNotificationsKept; --i)
    newest.push_back("p" + std::to_string(kMaxNotificationPages - 1) + "-" + std::to_string(i));
  EXPECT_EQ(ids_of(*list), newest);
}

// The fake server with the test player, whose list is fetched.
struct PlayersList {
  test::FakeGameServer server;
  const test::FakeUser& player = test::test_player();

  PlayersList() { server.add_user(player); }
  ServerResult<std::vector<CoopNotification>> fetch(test::RecordingApp& app, http::Client& client) {
    return test::await(app.runtime(),
                       fetch_coop_notifications(client, server.url(), server.issue_session(player.user_id).first));
  }
};

// Thousands of invitations through the fake server: the newest, in order,
// as many as the count and the answer's size allow.
TEST(NotificationPages, KeepsTheNewestOfThousands) {
  const struct {
    int notices;
    std::size_t subject_bytes;
    std::size_t pages;
  } cases[] = {{2500, 0, 26}, {400, 8 * 1024, 5}};
  test::RecordingApp app;
  http::Client client;
  for (const auto& c : cases) {
    PlayersList fake;
    auto& [server, player] = fake;
    test::seed_many_notifications(server, player.user_id, 0, c.notices, c.subject_bytes);
    auto list = fake.fetch(app, client);
    ASSERT_TRUE(list) << list.error().text;
    EXPECT_EQ(server.requests_to("/v2/notification").size(), c.pages) << c.notices;
    ASSERT_FALSE(list->empty());
    const auto all = server.notifications(player.user_id);
    for (std::size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i].id, all[all.size() - 1 - i].id) << i;
    // Full: by count, or one notice more would not have fitted.
    const std::size_t bytes = json::to_json(*list).size();
    EXPECT_LE(bytes, kMaxNotificationBytes) << c.notices;
    if (list->size() < kMaxNotificationsKept) {
      EXPECT_GT(bytes + json::to_json(list->back()).size() + 1, kMaxNotificationBytes) << c.notices;
    }
  }
}

// The player's 100 invitations behind 250 newer ones that have expired: all
// 100 are answered, newest first, read from every page.
TEST(NotificationPages, ExpiredInvitationsNewerThanLiveOnesHideNone) {
  const std::int64_t now_s =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
  test::RecordingApp app;
  http::Client client;
  PlayersList fake;
  auto& [server, player] = fake;
  test::seed_many_notifications(server, player.user_id, 0, 100, 0, now_s + 3600);
  test::seed_many_notifications(server, player.user_id, 100, 250, 0, now_s - 3600);
  auto list = fake.fetch(app, client);
  ASSERT_TRUE(list) << list.error().text;
  const auto all = server.notifications(player.user_id);
  std::vector<std::string> live;
  for (int i = 99; i >= 0; --i) live.push_back(all[static_cast<std::size_t>(i)].id);
  EXPECT_EQ(ids_of(*list), live);
}

// Against the fake server, which lists like the real one: oldest first, at
// most `limit` at a time, always with a cursor (also at the end). Friendship
// notices, which nobody removes, stand before the invitation.
TEST(NotificationPages, ReadsEveryPageToTheShortOne) {
  const struct {
    int notices;
    std::size_t pages;
  } cases[] = {{0, 1}, {26, 1}, {98, 1}, {99, 2}, {250, 3}};
  test::RecordingApp app;
  http::Client client;
  for (const auto& c : cases) {
    PlayersList fake;
    auto& [server, player] = fake;
    for (int i = 0; i < c.notices; ++i) {
      server.add_notification(player.user_id, test::FakeNotification{.id = test::random_uuid(), .code = -2});
    }
    server.add_notification(player.user_id, test::FakeNotification{.id = "invitation", .code = 101});
    auto list = fake.fetch(app, client);
    ASSERT_TRUE(list) << list.error().text;
    EXPECT_EQ(ids_of(*list), std::vector<std::string>{"invitation"}) << c.notices;
    auto sent = server.requests_to("/v2/notification");
    EXPECT_EQ(sent.size(), c.pages) << c.notices;
    EXPECT_EQ(sent.at(0).target, "/v2/notification?limit=100");
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_TRUE(sent[i].query.contains("&cacheable_cursor=")) << i;
  }
}

}  // namespace
}  // namespace vb::server
