#include "realtime/realtime_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_app.hpp"

namespace {

using vb::test::EmittedEvent;

// An invitation as the server pushes it (content as JSON text) and as the page receives it.
const std::string kInvitation =
    R"({"id":"n-1","code":101,"subject":"Einladung","sender_id":"user-2","create_time":"2026-01-01T12:00:00Z",)"
    R"("persistent":true,"content":"{\"kind\":\"invite\",\"world_name\":\"Lichtung\",\"expires_at\":1767225600}"})";
const EmittedEvent kInvitationEvent{
    "coop://notification",
    R"({"id":"n-1","code":101,"subject":"Einladung","create_time":"2026-01-01T12:00:00Z","sender_id":"user-2",)"
    R"("kind":"invite","match_id":"","room_code":"","world_name":"Lichtung","host_user_id":"","host_uid":"",)"
    R"("host_name":"","join_mode":"","request_id":"","requester_user_id":"","requester_uid":"",)"
    R"("requester_name":"","expires_at":1767225600})"};

EmittedEvent presence(int joins, int leaves) {
  return {"coop://presence", R"({"joins":)" + std::to_string(joins) + R"(,"leaves":)" + std::to_string(leaves) + "}"};
}

TEST(RealtimeText, NotificationsThenPresenceEverythingElseIgnored) {
  struct Case {
    std::string text;
    std::vector<EmittedEvent> events;
  };
  const std::string friend_entry = R"({"user_id":"u","session_id":"s","username":"n"})";
  const Case cases[] = {
      // Only co-op codes become events; code 7 (a friend request) is skipped.
      {R"({"notifications":{"notifications":[)" + kInvitation + R"(,{"id":"n-2","code":7,"content":"{}"}]}})",
       {kInvitationEvent}},
      {R"({"status_presence_event":{"joins":[)" + friend_entry + "," + friend_entry + "]}}", {presence(2, 0)}},
      {R"({"status_presence_event":{"joins":[],"leaves":[)" + friend_entry + "]}}", {presence(0, 1)}},
      {R"({"status_presence_event":{"joins":[],"leaves":[]}})", {}},
      {R"({"status_presence_event":{"joins":{"a":1},"leaves":"x"}})", {}},
      {R"({"status_presence_event":[1,2]})", {}},
      // Both in one message: notifications first, whatever the member order.
      {R"({"status_presence_event":{"leaves":[)" + friend_entry + R"(]},"notifications":{"notifications":[)" +
           kInvitation + "]}}",
       {kInvitationEvent, presence(0, 1)}},
      {"  \n" R"({"notifications":{"notifications":[)" + kInvitation + "]}}\t", {kInvitationEvent}},
      // Not JSON, or another shape.
      {R"({"notifications":{"notifications":[)" + kInvitation + "]}} x", {}},
      {"not json", {}},
      {"", {}},
      {R"({"notifications":[)" + kInvitation + "]}", {}},
      {R"({"notifications":{"notifications":{"0":1}}})", {}},
      {R"([{"notifications":{"notifications":[]}}])", {}},
      {R"({"channel_message":{"content":"{}"}})", {}},
  };
  for (const auto& c : cases) {
    vb::test::RecordingApp app;
    vb::realtime::handle_realtime_text(app, c.text);
    EXPECT_EQ(app.events(), c.events) << c.text;
  }
}

// The server tells a session about its own user too (its join, each status
// update); only other users count.
TEST(RealtimeText, ThePlayersOwnPresenceIsNoFriends) {
  struct Case {
    std::string text;
    std::vector<EmittedEvent> events;
  };
  const std::string me = R"({"user_id":"me","session_id":"s1","username":"ich","status":"Im Launcher"})";
  const std::string other = R"({"user_id":"u2","session_id":"s2","username":"du","status":""})";
  const Case cases[] = {
      {R"({"status_presence_event":{"joins":[)" + me + "]}}", {}},
      {R"({"status_presence_event":{"joins":[)" + me + R"(],"leaves":[)" + me + "]}}", {}},
      {R"({"status_presence_event":{"joins":[)" + me + "," + other + R"(],"leaves":[)" + me + "]}}", {presence(1, 0)}},
      // Entries that name no user are counted as before.
      {R"({"status_presence_event":{"leaves":[{},"x",{"user_id":7}]}})", {presence(0, 3)}},
      // The answer to a follow lists who is online; it is no change.
      {R"({"cid":"1","status":{"presences":[)" + other + "]}}", {}},
  };
  for (const auto& c : cases) {
    vb::test::RecordingApp app;
    vb::realtime::handle_realtime_text(app, c.text, "me");
    EXPECT_EQ(app.events(), c.events) << c.text;
  }
}

}  // namespace
