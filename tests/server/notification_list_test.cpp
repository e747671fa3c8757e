// The co-op notification list: reading the server's time stamps, the order
// the page gets, and reading the server's pages to their end within a bound.
#include "server/notification_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
  std::vector<CoopNotification> list = {
      at("unreadable", "gestern"),
      at("noon", "2026-01-01T12:00:00Z"),
      at("tie-first", "2026-01-01T12:00:00.5Z"),
      at("tie-second", "2026-01-01T12:00:00.500Z"),
      at("later", "2026-01-01T12:00:00.75Z"),
      at("offset", "2026-01-01T13:00:01+01:00"),
  };
  order_newest_first(list);
  EXPECT_EQ(ids_of(list),
            (std::vector<std::string>{"offset", "later", "tie-second", "tie-first", "noon", "unreadable"}));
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
    test::FakeGameServer server;
    const auto& player = test::test_player();
    server.add_user(player);
    for (int i = 0; i < c.notices; ++i) {
      server.add_notification(player.user_id, test::FakeNotification{.id = test::random_uuid(), .code = -2});
    }
    server.add_notification(player.user_id, test::FakeNotification{.id = "invitation", .code = 101});
    auto list = test::await(app.runtime(),
                            fetch_coop_notifications(client, server.url(), server.issue_session(player.user_id).first));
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
