// The admin commands against the fake game server, which checks the caller's
// role like the game's module: what they send, how they read the replies,
// and an admin giving a role, banning and reading the log.
#include "commands/admin_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/json/parse.hpp"
#include "commands/signed_in_fixture.hpp"

namespace vb::commands {
namespace {

// The member initializers run before the constructor body, so admin already holds the demo admin's
// id when sign_in_as uses it, and every test starts with an admin session.
class Admin : public test::SignedInTest {
 protected:
  Admin() { sign_in_as(admin); }

  const std::string player = test::demo_player().user_id;
  const std::string friend_id = test::demo_friend().user_id;
  const std::string admin = test::demo_admin().user_id;
};

TEST_F(Admin, WithoutSessionNothingElseIsChecked) {
  // The session check comes first: even a blank target or empty arguments give the not-signed-in
  // error, and no request reaches the server.
  sign_out();
  EXPECT_EQ(answer(admin_set_role(state, " ", "admin")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(admin_set_ban(state, "", true, "")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(admin_list_security_events(state)), "error: Nicht angemeldet.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Admin, ArgumentsAreTrimmedCasedAndTheTargetKindChosen) {
  // The replies are stubbed so that each command completes; only the payload that was sent is
  // checked.
  answer_rpc("admin_set_role", R"({"ok":true})");
  answer_rpc("admin_set_ban", R"({"ok":true})");
  struct Case {
    std::function<std::string()> command;
    std::string rpc;
    std::string payload;
  } cases[] = {
      {[&] { return answer(admin_set_role(state, " 100231 ", "Moderator ")); }, "admin_set_role",
       R"({"role":"moderator","uid":"100231"})"},
      {[&] { return answer(admin_set_role(state, "\u3000Freundin", " ")); }, "admin_set_role",
       R"({"role":"","uid":"Freundin"})"},
      {[&] { return answer(admin_set_role(state, "freundin", "K\u00d6NIG")); }, "admin_set_role",
       R"({"role":"k)" "\u00d6" R"(nig","uid":"freundin"})"},
      {[&] { return answer(admin_set_ban(state, " 100231\n", true, "  ")); }, "admin_set_ban",
       R"({"banned":true,"reason":"","target_uid":"100231"})"},
      {[&] { return answer(admin_set_ban(state, " user-2 ", false, " Spam ")); }, "admin_set_ban",
       R"({"banned":false,"reason":"Spam","target_user_id":"user-2"})"},
      {[&] { return answer(admin_set_ban(state, "+100231", true, "")); }, "admin_set_ban",
       R"({"banned":true,"reason":"","target_user_id":"+100231"})"},
      {[&] { return answer(admin_set_ban(state, "100 231", true, "")); }, "admin_set_ban",
       R"({"banned":true,"reason":"","target_user_id":"100 231"})"},
      {[&] { return answer(admin_set_ban(state, "\u0661\u0662\u0663", true, "")); }, "admin_set_ban",
       R"({"banned":true,"reason":"","target_user_id":")" "\u0661\u0662\u0663" R"("})"},
  };
  for (const auto& c : cases) {
    // Clearing the recorded requests before each case means sent_payloads sees only that case's
    // call.
    server.clear_requests();
    c.command();
    EXPECT_EQ(sent_payloads(c.rpc), std::vector<std::string>{c.payload}) << c.payload;
  }

  server.clear_requests();
  // A target that is only white space is refused locally, with a different message for each
  // command, and nothing is sent.
  EXPECT_EQ(answer(admin_set_role(state, " \t", "admin")), "error: Bitte Ziel-UID oder Spielernamen eingeben.");
  EXPECT_EQ(answer(admin_set_ban(state, "\u00a0", true, "x")), "error: Bitte Spieler-ID oder User-ID angeben.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Admin, RoleChangeWhoseReloadFailsKeepsTheUserId) {
  state.session_user_id.set("vorher");
  // ok:false gives the generic failure message.
  answer_rpc("admin_set_role", R"({"ok":false})");
  EXPECT_EQ(answer(admin_set_role(state, "100002", "tester")), "error: Aktion fehlgeschlagen.");
  answer_rpc("admin_set_role", R"({"ok":true})");
  // After a successful role change the command reloads the caller's profile; when that reload
  // fails, its error is the answer and session_user_id keeps its earlier value.
  server.set_reply("POST", "/v2/rpc/get_my_profile", test::nakama_error(500, "Profil weg", 13));
  EXPECT_EQ(answer(admin_set_role(state, "100002", "tester")), "error: Profil weg");
  EXPECT_EQ(state.session_user_id.snapshot(), "vorher");
  server.clear_replies();
  // With the stubs cleared the reload succeeds, and the session id is set to the signed-in
  // admin's.
  auto view = run(admin_set_role(state, "100002", "tester"));
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(state.session_user_id.snapshot(), admin);
}

TEST_F(Admin, LogReplyReachesThePageWithItsFiveMembers) {
  struct Case {
    std::string payload;
    std::string answer;
  } cases[] = {
      {R"({"ok":true,"events":[{"id":"e","user_id":"u","kind":"ban","detail":"d","at":5,"severity":"hoch"}]})",
       R"([{"id":"e","user_id":"u","kind":"ban","detail":"d","at":5}])"},
      {R"({"ok":true,"events":null})", "[]"},
      {R"({"ok":false,"error":""})", "error: "},
      {R"({"ok":true,"events":[{"detail":null}]})", "error: invalid type: null, expected a string"},
      {"[]", "error: Security-Log konnte nicht geladen werden."},
      {"nope", "error: " + json::parse("nope").error().text()},
  };
  for (const auto& c : cases) {
    answer_rpc("admin_list_security_events", c.payload);
    EXPECT_EQ(answer(admin_list_security_events(state)), c.answer) << c.payload;
  }
  // The log command sends an empty object as its payload.
  EXPECT_EQ(last_payload("admin_list_security_events"), "{}");
}

// An admin gives a role and bans; the log lists it. The server, not the
// launcher, refuses everybody else.
TEST_F(Admin, RoleBanLogAndTheServersCheck) {
  auto view = run(admin_set_role(state, " Freundin ", " Moderator"));
  ASSERT_TRUE(view) << view.error();
  // The answer to a role change is the caller's own profile, so the target's new role is checked
  // on the fake server instead.
  EXPECT_EQ(view->user_id, admin);  // the admin's own view, not the target's
  EXPECT_EQ(view->role, "admin");
  EXPECT_EQ(server.user(friend_id)->role, "moderator");

  // A successful ban answers null, and the reason is stored trimmed; "100002" and friend_id both
  // reach the friend's account.
  EXPECT_EQ(answer(admin_set_ban(state, "100002", true, " Spam im Chat ")), "null");
  EXPECT_TRUE(server.user(friend_id)->banned);
  EXPECT_EQ(server.user(friend_id)->ban_reason, "Spam im Chat");
  EXPECT_EQ(answer(admin_set_ban(state, friend_id, false, "")), "null");
  EXPECT_FALSE(server.user(friend_id)->banned);
  EXPECT_EQ(answer(admin_set_ban(state, "999999", true, "")), "error: Spieler nicht gefunden.");

  auto log = run(admin_list_security_events(state));
  ASSERT_TRUE(log) << log.error();
  // Three events: the role change, the ban and the unban, all about the friend.
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[0].kind, "unban");  // newest first, as the server lists them
  EXPECT_EQ((*log)[1].kind, "ban");
  // A ban's detail is the trimmed reason followed by the acting admin's name in parentheses.
  EXPECT_EQ((*log)[1].detail, "Spam im Chat (verwalter)");
  EXPECT_EQ((*log)[2].kind, "role_changed");
  for (const auto& event : *log) {
    EXPECT_EQ(event.user_id, friend_id);
    EXPECT_GT(event.at, 0);
  }

  // A player who is no admin is refused by the server, and the attempt is logged.
  sign_in_as(player);
  // The server refuses each attempt and nothing changes on its side.
  EXPECT_EQ(answer(admin_set_role(state, "100001", "admin")), "error: Keine Berechtigung.");
  EXPECT_EQ(answer(admin_set_ban(state, "100003", true, "")), "error: Keine Berechtigung.");
  EXPECT_EQ(answer(admin_list_security_events(state)), "error: Keine Berechtigung.");
  EXPECT_EQ(server.user(player)->role, "player");
  EXPECT_FALSE(server.user(admin)->banned);

  // The admin steps down: the answer shows the new role, and the log is closed to them.
  sign_in_as(admin);
  log = run(admin_list_security_events(state));
  ASSERT_TRUE(log);
  // Six events: the earlier three plus one denied entry for each of the player's three attempts,
  // the newest first.
  ASSERT_EQ(log->size(), 6u);
  EXPECT_EQ((*log)[0].kind, "admin_denied");
  EXPECT_EQ((*log)[0].user_id, player);
  // The admin takes away their own admin role; the view shows "player", and the log is refused
  // from then on.
  view = run(admin_set_role(state, "verwalter", "player"));
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->role, "player");
  EXPECT_EQ(answer(admin_list_security_events(state)), "error: Keine Berechtigung.");
}

}  // namespace
}  // namespace vb::commands
