// Listing and dismissing co-op notifications against the fake game server.
#include "commands/notifications_commands.hpp"

#include <gtest/gtest.h>

#include "commands/signed_in_fixture.hpp"
#include "support/fake_session_token.hpp"

namespace vb::commands {
namespace {

using test::CannedReply;
using test::FakeNotification;

// Fixture for the notification commands, signed in as the demo player; answer() turns a command
// result into the text the page receives: "[]" for an empty list, "null" for a finished dismissal,
// or "error: " followed by the message.
class Notifications : public test::SignedInTest {
 protected:
  std::string fetch() { return answer(fetch_notifications(app, state)); }
  std::string dismiss(std::string id) { return answer(dismiss_notification(app, state, std::move(id))); }
  const std::string& player() { return test::demo_player().user_id; }
};

// Without a session, both commands answer with their empty value rather than an error. They send
// no request, and the stored notification is not touched.
TEST_F(Notifications, SignedOutTheyAnswerEmptyAndSendNothing) {
  server.add_notification(player(), FakeNotification{.id = "n1", .code = 101});
  sign_out();
  EXPECT_EQ(fetch(), "[]");
  EXPECT_EQ(dismiss("n1"), "null");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(server.notifications(player()).size(), 1u);
}

// Of the codes 100, 101, 104, 105 and -2, only 101 and 104 reach the page. Content members the
// invitation lacks come out as empty strings, while expires_at is copied from the content.
TEST_F(Notifications, OnlyCoopCodesNewestFirst) {
  // All of one time: the server lists them by id, the page gets them the other way round.
  for (int code : {100, 101, 104, 105, -2}) {
    // The ids become "n100", "n101", "n104", "n105" and "n-2". In id order "n101" precedes "n104",
    // so the expected newest-first answer lists n104 first.
    server.add_notification(player(), FakeNotification{.id = "n" + std::to_string(code),
                                                       .code = code,
                                                       .subject = "Betreff",
                                                       .content = R"({"kind":"coop_invite","expires_at":4102444800})",
                                                       .sender_id = test::demo_friend().user_id,
                                                       .create_time = "2026-01-01T12:00:00Z"});
  }
  const std::string sender = test::demo_friend().user_id;
  EXPECT_EQ(fetch(),
            R"([{"id":"n104","code":104,"subject":"Betreff","create_time":"2026-01-01T12:00:00Z","sender_id":")" +
                sender +
                R"(","kind":"coop_invite","match_id":"","room_code":"","world_name":"","host_user_id":"","host_uid":"",)"
                R"("host_name":"","join_mode":"","request_id":"","requester_user_id":"","requester_uid":"",)"
                R"("requester_name":"","expires_at":4102444800},)"
                R"({"id":"n101","code":101,"subject":"Betreff","create_time":"2026-01-01T12:00:00Z","sender_id":")" +
                sender +
                R"(","kind":"coop_invite","match_id":"","room_code":"","world_name":"","host_user_id":"","host_uid":"",)"
                R"("host_name":"","join_mode":"","request_id":"","requester_user_id":"","requester_uid":"",)"
                R"("requester_name":"","expires_at":4102444800}])");
  // A single listing request covers all five notices; "limit=100" is the page size the command
  // asks for.
  auto sent = server.requests_to("/v2/notification");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, "/v2/notification?limit=100");
  // The listing authenticates with the current session token as a bearer token.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + state.session_token.snapshot());
}

// Friendship notices stay stored; an invitation behind many of them is still
// listed, and first: where the page puts one pushed to it.
TEST_F(Notifications, AnInvitationBehindManyStoredNoticesIsListedFirst) {
  // Collects only the ids from the typed result. A failed fetch is reported and yields an empty
  // list, so the equality checks below fail visibly instead of crashing.
  auto ids = [&] {
    auto list = run(fetch_notifications(app, state));
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> out;
    for (const auto& n : list.value_or(std::vector<server::CoopNotification>{})) out.push_back(n.id);
    return out;
  };
  // 130 friendship notices, alternating codes -3 and -2, plus the invitation make 131 stored
  // entries. That is more than the 100-entry page, so the command must read past the first page to
  // find the invitation.
  for (int i = 0; i < 130; ++i) {
    server.add_notification(player(), FakeNotification{.id = test::random_uuid(), .code = i % 2 ? -2 : -3});
  }
  server.add_notification(player(), FakeNotification{.id = "einladung-1", .code = 101});
  EXPECT_EQ(ids(), std::vector<std::string>{"einladung-1"});
  // Two listing requests: one for the first full page and one for the rest.
  EXPECT_EQ(server.requests_to("/v2/notification").size(), 2u);

  server.add_notification(player(), FakeNotification{.id = "einladung-2", .code = 101});
  // The newer invitation comes first, so the order stays newest first across pages.
  EXPECT_EQ(ids(), (std::vector<std::string>{"einladung-2", "einladung-1"}));
}

TEST_F(Notifications, ListReplyReadings) {
  struct Case {
    CannedReply reply;
    // A trailing "…" is three bytes in UTF-8, which is why the comparison below cuts three bytes.
    std::string answer;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      {CannedReply{.body = "{}"}, "[]"},
      {CannedReply{.body = R"({"notifications":null})"}, "[]"},
      {CannedReply{.body = R"({"notifications":{"code":101}})"}, "[]"},
      {CannedReply{.body = "null"}, "[]"},
      {CannedReply{.body = R"([{"code":101}])"}, "[]"},
      {CannedReply{.body = R"({"notifications":[{"code":101,"id":"x"},{"code":101,"id":"x"}],"cacheable_cursor":"c"})"},
       R"([{"id":"x","code":101,…)"},
      {CannedReply{.body = "<html>"}, "error: Ungueltige Notification-Antwort: …"},
      {CannedReply{.body = R"({"notifications":[]} [])"}, "error: Ungueltige Notification-Antwort: …"},
      {test::nakama_error(401, "Auth token invalid", 16), "error: Auth token invalid"},
      {CannedReply{.status = 503, .body = "", .content_type = ""}, "error: Nakama HTTP 503"},
      {CannedReply{.drop_connection = true}, "error: Benachrichtigungen nicht erreichbar: …"},
  };
  // The token is remembered so the 401 case can be shown not to clear the session.
  const auto token = state.session_token.snapshot();
  for (const auto& c : cases) {
    // Each case replaces the canned listing reply, so no case sees the previous one's body.
    server.set_reply("GET", "/v2/notification", c.reply);
    auto got = fetch();
    if (c.answer.ends_with("…")) {
      // An empty object, null or non-array notifications, a null body and a bare top-level array
      // all read as an empty list. Non-JSON and trailing data after the object are errors. Server
      // error text is passed through, and an empty 503 falls back to the status.
      EXPECT_TRUE(got.starts_with(c.answer.substr(0, c.answer.size() - 3))) << c.reply.body << "\n  got: " << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.reply.body;
    }
  }
  EXPECT_EQ(state.session_token.snapshot(), token);
}

// Dismissal trims the id, including the ideographic space U+3000, and deletes exactly that id.
TEST_F(Notifications, DismissDeletesTheTrimmedIdOnTheServer) {
  const std::string first = "2f8c4e61-9b0a-4d37-8e25-6a1c3b7d9f04";
  const std::string second = "71d3a9e8-4c2b-4f56-9a0e-b8d5c1e7f263";
  server.add_notification(player(), FakeNotification{.id = first, .code = 101});
  server.add_notification(player(), FakeNotification{.id = second, .code = 102});
  // An id that is only whitespace finishes as "null" without sending anything.
  EXPECT_EQ(dismiss("\u3000 "), "null");
  EXPECT_TRUE(server.requests().empty());

  EXPECT_EQ(dismiss(" " + first + "\n"), "null");
  auto sent = server.requests_to("/v2/notification");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  // The id reaches the query without the surrounding space and newline.
  EXPECT_EQ(sent[0].target, "/v2/notification?ids=" + first);
  // Only the first notification is gone; the second remains for the failure cases below.
  ASSERT_EQ(server.notifications(player()).size(), 1u);
  EXPECT_EQ(server.notifications(player())[0].id, second);

  server.set_reply("DELETE", "/v2/notification", test::nakama_error(500, "Datenbank weg", 13), 1);
  // The server's error message is passed through unchanged.
  EXPECT_EQ(dismiss(second), "error: Datenbank weg");
  server.set_reply("DELETE", "/v2/notification", CannedReply{.drop_connection = true});
  EXPECT_TRUE(dismiss(second).starts_with("error: Loeschen fehlgeschlagen: "));
  // Neither failed dismissal removed the second notification.
  EXPECT_EQ(server.notifications(player()).size(), 1u);
}

}  // namespace
}  // namespace vb::commands
