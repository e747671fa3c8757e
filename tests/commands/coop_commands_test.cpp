// The co-op commands against the fake game server: what they send, how they
// read the replies, and invitations, join requests and room codes played
// through between the demo players.
#include "commands/coop_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "base/json/parse.hpp"
#include "commands/notifications_commands.hpp"
#include "commands/signed_in_fixture.hpp"

namespace vb::commands {
namespace {

using test::CannedReply;

// Fixture built on the signed-in test base; sign_in_as moves the session between the three demo
// accounts named below, so each step of a flow acts as one of them.
class Coop : public test::SignedInTest {
 protected:

  // Reads the signed-in player's co-op notifications; a failed fetch is recorded as a test failure
  // and read as an empty list, so later size checks fail instead of a bad dereference.
  std::vector<server::CoopNotification> inbox() {
    auto list = run(fetch_notifications(app, state));
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<server::CoopNotification>{};
  }

  // The demo accounts' user ids, fixed at construction; the flows refer to players by these rather
  // than by literals.
  const std::string player = test::demo_player().user_id;
  const std::string friend_id = test::demo_friend().user_id;
  const std::string admin = test::demo_admin().user_id;
};

// With no session each command answers the not-signed-in error first, even for the blank room code
// that is otherwise refused on its own, and no request reaches the server.
TEST_F(Coop, WithoutSessionNothingElseIsChecked) {
  sign_out();
  EXPECT_EQ(answer(coop_invite_friend(app, state, "user-2")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(coop_request_join(app, state, "", "", "")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(coop_respond_join_request(app, state, "user-2", true, "n1")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(coop_resolve_code(app, state, "  ")), "error: Nicht angemeldet.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Coop, ArgumentsAreTrimmedCasedAndLeftOutAsTheCommandSays) {
  // Every RPC is answered with success, so each case reaches the server once and only its sent
  // payload is under test.
  for (const char* rpc : {"coop_invite_friend", "coop_request_join", "coop_respond_join_request", "coop_resolve_code"}) {
    answer_rpc(rpc, R"({"ok":true})");
  }
  // Each case runs one command and names the single RPC and the exact JSON it must send;
  // comparison is byte for byte, so both key order and which keys are left out matter.
  struct Case {
    std::function<std::string()> command;
    std::string rpc;
    std::string payload;
  } cases[] = {
      {[&] { return answer(coop_invite_friend(app, state, " user-2\n")); }, "coop_invite_friend",
       R"({"target_user_id":"user-2"})"},
      {[&] { return answer(coop_invite_friend(app, state, "\u3000")); }, "coop_invite_friend", R"({"target_user_id":""})"},
      {[&] { return answer(coop_request_join(app, state, " user-2 ", " 100002 ", " hain42 ")); }, "coop_request_join",
       R"({"host_uid":"100002","host_user_id":"user-2","room_code":"HAIN42"})"},
      {[&] { return answer(coop_request_join(app, state, "", "", "\thain-42")); }, "coop_request_join",
       R"({"room_code":"HAIN-42"})"},
      {[&] { return answer(coop_request_join(app, state, " ", "\u00a0", "")); }, "coop_request_join", "{}"},
      {[&] { return answer(coop_request_join(app, state, "user-2", "", "")); }, "coop_request_join",
       R"({"host_user_id":"user-2"})"},
      {[&] { return answer(coop_respond_join_request(app, state, " user-3 ", true, "")); }, "coop_respond_join_request",
       R"({"accept":true,"requester_user_id":"user-3"})"},
      {[&] { return answer(coop_respond_join_request(app, state, "", false, " \t")); }, "coop_respond_join_request",
       R"({"accept":false,"requester_user_id":""})"},
      {[&] { return answer(coop_resolve_code(app, state, " stra\u00dfe\n")); }, "coop_resolve_code",
       R"({"room_code":"STRA)" "\u00df" R"(E"})"},
  };
  // The cases show that ASCII and Unicode blanks (ideographic and no-break space) are trimmed,
  // that room codes are upper-cased with a non-ASCII letter such as ß kept as it is, and that
  // blank join arguments drop their key entirely, down to "{}", while invite and respond still
  // send an empty id.
  for (const auto& c : cases) {
    // Requests are cleared per case so sent_payloads and the count see only this command's
    // traffic.
    server.clear_requests();
    c.command();
    EXPECT_EQ(sent_payloads(c.rpc), std::vector<std::string>{c.payload}) << c.payload;
    // Exactly one request: the respond cases pass an empty or whitespace-only notification id,
    // which after trimming must not lead to the follow-up deletion.
    EXPECT_EQ(server.requests().size(), 1u) << c.payload << ": a blank notification id deletes nothing";
  }

  server.clear_requests();
  // Unlike the other co-op commands, resolving a blank room code is refused locally and sends
  // nothing.
  EXPECT_EQ(answer(coop_resolve_code(app, state, " \n")), "error: Bitte einen Raumcode eingeben.");
  EXPECT_TRUE(server.requests().empty());
}

// Each case cans one raw reply for one RPC and states the command's answer: success becomes the
// result as JSON, failure the "error: " text.
TEST_F(Coop, ReplyReadings) {
  struct Case {
    std::string rpc;
    std::string payload;
    std::string answer;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      {"coop_invite_friend", R"({"ok":true,"match_id":"m-1"})", R"("m-1")"},
      {"coop_invite_friend", R"({"ok":true})", R"("")"},
      {"coop_invite_friend", R"({"ok":true,"match_id":7})", R"("")"},
      {"coop_invite_friend", R"({"ok":false,"error":""})", "error: "},
      {"coop_invite_friend", R"({"ok":false,"error":"Nicht befreundet."})", "error: Nicht befreundet."},
      {"coop_invite_friend", R"({"ok":"true","match_id":"m-1"})", "error: Einladung konnte nicht gesendet werden."},
      {"coop_invite_friend", R"({"ok":false,"error":null})", "error: Einladung konnte nicht gesendet werden."},
      {"coop_invite_friend", "[]", "error: Einladung konnte nicht gesendet werden."},
      {"coop_invite_friend", "{", "error: " + json::parse("{").error().text()},

      {"coop_request_join", R"({"ok":true,"status":"pending","extra":{"deep":[1]}})",
       R"({"ok":true,"status":"pending","error":"","match_id":"","room_code":"","world_name":"","host_user_id":"",)"
       R"("host_uid":"","host_name":""})"},
      {"coop_request_join", "{}", "error: Beitritt nicht moeglich."},
      {"coop_request_join", R"({"ok":false,"error":"Die Welt ist voll.","status":"approved"})",
       "error: Die Welt ist voll."},
      {"coop_request_join", R"({"ok":true,"ok":true})",
       "error: Antwort auf Beitrittsanfrage ungueltig: duplicate field `ok` at line 1 column 15"},
      {"coop_request_join", R"({"ok":true,"match_id":null})",
       "error: Antwort auf Beitrittsanfrage ungueltig: invalid type: null, expected a string…"},
      {"coop_request_join", R"({"ok":"true"})",
       "error: Antwort auf Beitrittsanfrage ungueltig: invalid type: string \"true\", expected a boolean…"},
      {"coop_request_join", "null", "error: Antwort auf Beitrittsanfrage ungueltig: invalid type: null, expected "
                                    "struct JoinRequestResultView…"},
      {"coop_request_join", R"({"ok":true} ok)", "error: Antwort auf Beitrittsanfrage ungueltig: trailing characters…"},

      {"coop_resolve_code", R"({"ok":true})",
       R"({"ok":true,"error":"","match_id":"","room_code":"","world_name":"","join_mode":"","max_players":4,)"
       R"("player_count":0,"host_user_id":"","host_uid":"","host_name":""})"},
      {"coop_resolve_code", "{}", "error: Raumcode ungueltig."},
      {"coop_resolve_code", R"({"ok":false,"error":" "})", "error:  "},
      {"coop_resolve_code", R"({"ok":true,"max_players":2147483648})",
       "error: Antwort zu Raumcode ungueltig: invalid value: integer `2147483648`, expected i32…"},
      {"coop_resolve_code", R"({"ok":true,"player_count":4.0})",
       "error: Antwort zu Raumcode ungueltig: invalid type: floating point `4.0`, expected i32…"},
      {"coop_resolve_code", "", "error: Antwort zu Raumcode ungueltig: …"},

      {"coop_respond_join_request", R"({"ok":false})", "error: Aktion fehlgeschlagen."},
      {"coop_respond_join_request", R"({"ok":false,"error":"Keine Anfrage."})", "error: Keine Anfrage."},
  };
  // Snapshot of the session token, compared at the end so that no reply, however malformed, signs
  // the player out.
  const auto token = state.session_token.snapshot();
  for (const auto& c : cases) {
    // The reply for this case's RPC is set just before its command runs.
    answer_rpc(c.rpc, c.payload);
    std::string got;
    // Only the command matching the case's RPC runs; for the others got stays untouched.
    if (c.rpc == "coop_invite_friend") got = answer(coop_invite_friend(app, state, "user-2"));
    // The invite reply is read leniently: a non-string match_id becomes "", ok must be the boolean
    // true, and an error that is null or not a string falls back to the generic text. Join and
    // resolve replies parse strictly, rejecting duplicate keys, wrong types, i32 overflow and
    // trailing text, while ignoring unknown fields and filling defaults such as max_players 4.
    if (c.rpc == "coop_request_join") got = answer(coop_request_join(app, state, "", "", "HAIN42"));
    if (c.rpc == "coop_resolve_code") got = answer(coop_resolve_code(app, state, "HAIN42"));
    if (c.rpc == "coop_respond_join_request") got = answer(coop_respond_join_request(app, state, "user-3", true, "n-1"));
    // The "…" is U+2026, three bytes in UTF-8, so dropping the last three bytes leaves the prefix.
    // For example, "error: Antwort zu Raumcode ungueltig: …" is checked only up to the colon and
    // space, because the parser's text after it varies.
    if (c.answer.ends_with("…")) {
      EXPECT_TRUE(got.starts_with(c.answer.substr(0, c.answer.size() - 3))) << c.payload << "\n  got: " << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.rpc << " " << c.payload;
    }
  }
  // A refused answer leaves the notification alone; a bad reply ends no session.
  EXPECT_TRUE(server.requests_to("/v2/notification").empty());
  EXPECT_EQ(state.session_token.snapshot(), token);
}

// Once the server accepts the answer, the notification is deleted by a second request; the command
// still answers "null" when that deletion fails or its connection drops.
TEST_F(Coop, AnsweredJoinRequestIsDeletedAfterwardsWhateverTheDeletionSays) {
  answer_rpc("coop_respond_join_request", R"({"ok":true})");
  const std::string id = "3c9e7b21-5a4d-4f60-8b17-2d8e6f0a9c34";
  server.add_notification(player, test::FakeNotification{.id = id, .code = 102});
  EXPECT_EQ(answer(coop_respond_join_request(app, state, "user-3", true, " " + id + " ")), "null");
  auto requests = server.requests();
  // The RPC comes first and the DELETE second, so a refused answer never removes the notification.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v2/rpc/coop_respond_join_request");
  EXPECT_EQ(requests[1].method, "DELETE");
  // The target carries the id without the blanks that were passed to the command.
  EXPECT_EQ(requests[1].target, "/v2/notification?ids=" + id);
  EXPECT_TRUE(server.notifications(player).empty());

  // A server error and a dropped connection on the deletion are both swallowed.
  for (auto reply : {test::nakama_error(500, "Datenbank weg", 13), CannedReply{.drop_connection = true}}) {
    server.set_reply("DELETE", "/v2/notification", reply);
    EXPECT_EQ(answer(coop_respond_join_request(app, state, "user-3", false, "n-2")), "null");
  }
}

// The host invites a friend, who joins at once; a player who was not invited
// asks, is refused, asks again and is admitted; the room code finds the world.
TEST_F(Coop, InviteJoinRespondResolve) {
  // The mutex guards told, because the notification hook may run on another thread than the test
  // that reads it at the end.
  std::mutex told_mutex;
  std::vector<std::pair<std::string, int>> told;  // what the realtime side would push
  server.on_notification([&](const std::string& user_id, const test::FakeNotification& n) {
    std::lock_guard lock(told_mutex);
    told.emplace_back(user_id, n.code);
  });
  test::make_friends(server, player, friend_id);
  test::host_world(server, player,
                   test::FakeWorld{.match_id = "match-9", .room_code = "HAIN42", .world_name = "Hain", .join_mode = "ask"});

  // The admin is not the player's friend, so the invite is refused.
  EXPECT_EQ(answer(coop_invite_friend(app, state, admin)), "error: Nur Freunde koennen eingeladen werden.");
  // The blanks around the friend's id are trimmed, and the answer is the hosted world's match id
  // as a JSON string.
  EXPECT_EQ(answer(coop_invite_friend(app, state, " " + friend_id + " ")), R"("match-9")");

  // The steps below show the codes: 101 invite, 102 join request, 103 admitted, 104 refused.
  sign_in_as(friend_id);
  auto invitations = inbox();
  ASSERT_EQ(invitations.size(), 1u);
  const auto& invite = invitations[0];
  EXPECT_EQ(invite.code, 101);
  EXPECT_EQ(invite.kind, "coop_invite");
  EXPECT_EQ(invite.host_user_id, player);
  EXPECT_EQ(invite.room_code, "HAIN42");
  EXPECT_GT(invite.expires_at, 0);
  // The friend hosts no world, so inviting back is refused even though the two are friends.
  EXPECT_EQ(answer(coop_invite_friend(app, state, player)), "error: Du hast gerade keine Welt geoeffnet.");
  // With the invite's host ids and no room code, the invited friend is approved at once, although
  // the world's join mode is "ask".
  auto joined = run(coop_request_join(app, state, invite.host_user_id, invite.host_uid, ""));
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->status, "approved");
  EXPECT_EQ(joined->match_id, "match-9");

  sign_in_as(admin);
  // The admin was not invited and names the host by uid only, so the request stays pending with no
  // match id.
  auto asked = run(coop_request_join(app, state, "", test::demo_player().uid, ""));
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(asked->status, "pending");
  EXPECT_EQ(asked->match_id, "");

  sign_in_as(player);
  auto requests = inbox();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, 102);
  EXPECT_EQ(requests[0].requester_user_id, admin);
  // Refusing with the notification id removes the request from the host's inbox, as the next check
  // shows.
  EXPECT_EQ(answer(coop_respond_join_request(app, state, requests[0].requester_user_id, false, requests[0].id)), "null");
  EXPECT_TRUE(inbox().empty());

  sign_in_as(admin);
  auto refused = inbox();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].code, 104);
  // Asking again by the lower-case room code works, because the code is upper-cased before it is
  // sent.
  ASSERT_TRUE(run(coop_request_join(app, state, "", "", "hain42")));

  sign_in_as(player);
  requests = inbox();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(answer(coop_respond_join_request(app, state, admin, true, requests[0].id)), "null");
  // That request has already been answered, so a second accept finds no open request.
  EXPECT_EQ(answer(coop_respond_join_request(app, state, admin, true, "")),
            "error: Keine offene Beitrittsanfrage von diesem Spieler.");

  sign_in_as(admin);
  auto admitted = inbox();  // newest first
  // There are two entries because the earlier refusal is still there, with the admission listed
  // before it.
  ASSERT_EQ(admitted.size(), 2u);
  EXPECT_EQ(admitted[0].code, 103);
  EXPECT_EQ(admitted[0].match_id, "match-9");
  EXPECT_EQ(admitted[1].code, 104);

  auto world = run(coop_resolve_code(app, state, " hain42 "));
  ASSERT_TRUE(world) << world.error();
  EXPECT_EQ(world->host_user_id, player);
  // Three players: the host, the approved friend and the admitted admin.
  EXPECT_EQ(world->player_count, 3);
  EXPECT_EQ(answer(coop_resolve_code(app, state, "NIRGENDS")), "error: Unbekannter Raumcode.");

  std::lock_guard lock(told_mutex);
  // One push per notification in order; each of the admin's two requests pushed 102 to the host.
  EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{
                      {friend_id, 101}, {player, 102}, {admin, 104}, {player, 102}, {admin, 103}}));
}

// In an open world a room code alone is enough: resolving it yields the host ids and the code, and
// joining with them is approved at once.
TEST_F(Coop, RoomCodeOfAnOpenWorldJoinsAtOnce) {
  // With max_players 2, the host and the player fill the world, so the admin is refused.
  test::host_world(server, friend_id,
                   test::FakeWorld{.match_id = "match-1", .room_code = "LICHT1", .world_name = "Lichtung",
                                   .join_mode = "open", .max_players = 2});
  auto world = run(coop_resolve_code(app, state, "licht1"));
  ASSERT_TRUE(world) << world.error();
  auto joined = run(coop_request_join(app, state, world->host_user_id, world->host_uid, world->room_code));
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->status, "approved");
  EXPECT_EQ(joined->match_id, "match-1");
  EXPECT_EQ(joined->world_name, "Lichtung");

  sign_in_as(admin);
  EXPECT_EQ(answer(coop_request_join(app, state, "", "", "LICHT1")), "error: Die Welt ist voll.");
}

}  // namespace
}  // namespace vb::commands
