// The social, co-op and admin commands as the page calls them: through the
// dispatcher with the page's argument keys, against the seeded fake server
// that a person trying the launcher by hand sees.
#include <gtest/gtest.h>

#include "base/http/client.hpp"
#include "base/json/parse.hpp"
#include "support/command_call.hpp"
#include "support/fake_game_server.hpp"
#include "support/recording_app.hpp"

namespace vb::commands {
namespace {

// The seed's user ids in a text written with "<spieler>", "<freundin>" and
// "<verwalter>" in their place.
std::string with_ids(std::string text) {
  // Each placeholder is searched again from where its replacement starts, so every occurrence in
  // the text is replaced, not just the first.
  const std::pair<std::string_view, const test::FakeUser*> names[] = {
      {"<spieler>", &test::demo_player()}, {"<freundin>", &test::demo_friend()}, {"<verwalter>", &test::demo_admin()}};
  for (const auto& [name, user] : names) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), user->user_id);
    }
  }
  return text;
}

// The dispatcher's verdict and text; the defaulted equality lets a whole answer be compared at
// once.
struct Answer {
  bool ok = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};

// A seeded fake server reached through a real HTTP client; no session exists until sign_in_as is
// called.
class SeededCommands : public ::testing::Test {
 protected:
  SeededCommands() {
    test::seed_demo_accounts(server);
    state.http = std::make_shared<http::Client>();
    state.settings.update([&](PersistedState& s) { s.server_url = server.url(); });
  }

  void sign_in_as(const test::FakeUser& user) {
    state.session_token.set(server.issue_session(user.user_id).first);
    state.session_user_id.set(user.user_id);
  }

  // The arguments get their ids filled in before parsing; the parse result is dereferenced
  // unchecked, so every args text here must be valid JSON.
  Answer call(std::string command, std::string_view args) {
    auto answer = test::call_command(app, state, std::move(command), *json::parse(with_ids(std::string(args))));
    return {answer.ok, std::move(answer.text)};
  }

  test::FakeGameServer server;
  test::RecordingApp app;
  AppState state;
};

TEST_F(SeededCommands, ThePlayersFriendsInvitationAndRequest) {
  sign_in_as(test::demo_player());
  struct Case {
    std::string command;
    std::string args;
    // Only a prefix is compared, so later fields of long replies need not be spelled out.
    Answer answer;  // a prefix of the answer's text
  } cases[] = {
      {"list_friends", "{}",
       {true, R"([{"user_id":"<freundin>","uid":"100002","username":"freundin","display_name":"Freundin","online":true,)"
              R"("state":0,"world_join_mode":"open","role":"player","coop_active":true,"coop_match_id":"match-1",)"
              R"("coop_world_name":"Lichtung","coop_join_mode":"open","coop_players":1,"coop_max_players":4,)"
              R"("avatar_url":"ellie_lichtung"},{"user_id":"<verwalter>","uid":"100003","username":"verwalter",)"
              R"("display_name":"Verwalter","online":false,"state":2,)"}},
      {"fetch_notifications", "{}",
       {true, R"([{"id":"b7d1e9c4-0000-4000-8000-000000000001","code":101,"subject":"Einladung in eine Welt",)"}},
      {"lookup_uid", R"({"query":" verwalter "})", {true, R"({"found":true,"user_id":"<verwalter>","uid":"100003",)"}},
      {"accept_friend", R"({"userId":"<verwalter>"})", {true, "null"}},
      {"remove_friend", R"({"userId":"<verwalter>"})", {true, "null"}},
      {"add_friend", R"({"query":"nobody"})", {false, "Spieler nicht gefunden."}},
      {"coop_resolve_code", R"({"roomCode":" hain42"})", {true, R"({"ok":true,"error":"","match_id":"match-1",)"}},
      {"coop_request_join", R"({"hostUserId":"<freundin>","hostUid":"100002","roomCode":""})",
       {true, R"({"ok":true,"status":"approved","error":"","match_id":"match-1","room_code":"HAIN42",)"}},
      {"coop_invite_friend", R"({"targetUserId":"<freundin>"})", {false, "Du hast gerade keine Welt geoeffnet."}},
      {"coop_respond_join_request", R"({"requesterUserId":"<verwalter>","accept":false,"notificationId":""})",
       {false, "Keine offene Beitrittsanfrage von diesem Spieler."}},
      {"coop_respond_join_request", R"({"requesterUserId":"<verwalter>","accept":"false","notificationId":""})",
       {false, "invalid args `accept` for command `coop_respond_join_request`: invalid type: string \"false\", "
               "expected a boolean"}},
      {"dismiss_notification", R"({"notificationId":" b7d1e9c4-0000-4000-8000-000000000001 "})", {true, "null"}},
      {"fetch_notifications", "{}", {true, "[]"}},
      {"set_avatar", R"({"avatar":"ellie_lichtung"})", {true, R"({"logged_in":true,"user_id":"<spieler>",)"}},
      {"set_world_join_mode", R"({"mode":" Private"})", {true, R"({"logged_in":true,"user_id":"<spieler>",)"}},
      {"admin_list_security_events", "{}", {false, "Keine Berechtigung."}},
      {"admin_set_role", R"({"target":"100001","role":"admin"})", {false, "Keine Berechtigung."}},
      {"admin_set_ban", R"({"target":"100003","banned":true,"reason":""})", {false, "Keine Berechtigung."}},
  };
  // The cases share one server and run in order: the friend accepted is then removed, and the
  // notification dismissed is gone from the second fetch_notifications. The argument " verwalter "
  // is found despite its spaces, and "accept" given as the string "false" is refused by the
  // dispatcher's type check before any request.
  for (const auto& c : cases) {
    auto got = call(c.command, c.args);
    EXPECT_EQ(got.ok, c.answer.ok) << c.command << ": " << got.text;
    EXPECT_TRUE(got.text.starts_with(with_ids(c.answer.text))) << c.command << "\n  got: " << got.text;
  }
  // The server's stored profile shows the two changes: the avatar as sent, and " Private" stored
  // as "private".
  auto profile = server.user(test::demo_player().user_id);
  EXPECT_EQ(profile->avatar_url, "ellie_lichtung");
  EXPECT_EQ(profile->world_join_mode, "private");
}

TEST_F(SeededCommands, TheAdminFindsTheSecurityLog) {
  sign_in_as(test::demo_admin());
  auto log = call("admin_list_security_events", "{}");
  ASSERT_TRUE(log.ok) << log.text;
  // The log lists newest first: security-2 at 1767222000 comes before security-1 at 1767218400.
  EXPECT_EQ(log.text, with_ids(
            R"([{"id":"security-2","user_id":"<spieler>","kind":"role_changed","detail":"tester -> player durch verwalter",)"
            R"("at":1767222000},{"id":"security-1","user_id":"<freundin>","kind":"login_failed",)"
            R"("detail":"3 falsche Passwoerter in Folge","at":1767218400}])"));
  EXPECT_EQ(call("admin_set_ban", R"({"target":"<spieler>","banned":true,"reason":"Test"})"), (Answer{true, "null"}));
  // Changing another user's role answers with the signed-in admin's own profile view, not the
  // target's.
  auto view = call("admin_set_role", R"({"target":"100002","role":"tester"})");
  EXPECT_TRUE(view.text.starts_with(with_ids(R"({"logged_in":true,"user_id":"<verwalter>","username":"verwalter",)")))
      << view.text;
}

}  // namespace
}  // namespace vb::commands
