// The friends commands against the fake game server: what they send, how
// they read the replies, and a friendship from request to removal.
#include "commands/friends_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/json/parse.hpp"
#include "commands/notifications_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/signed_in_fixture.hpp"
#include "support/fake_realtime.hpp"
#include "support/temp_dir.hpp"

namespace vb::commands {
namespace {

// Fixture for the friends commands on the signed-in test base.
class Friends : public test::SignedInTest {
 protected:

  // The list command's answer as text: a JSON array on success, "error: ..." otherwise.
  std::string list() { return answer(list_friends(app, state)); }
};

// Without a session every friends command refuses before sending, including a blank lookup that
// would otherwise be refused locally.
TEST_F(Friends, WithoutSessionNothingIsSent) {
  sign_out();
  EXPECT_EQ(list(), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(lookup_uid(app, state, "  ")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(add_friend(app, state, "100002")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(accept_friend(app, state, "user-2")), "error: Nicht angemeldet.");
  EXPECT_EQ(answer(remove_friend(app, state, "user-2")), "error: Nicht angemeldet.");
  EXPECT_TRUE(server.requests().empty());
}

// Each case checks the single payload sent: lookup and add trim ASCII and Unicode blanks from the
// uid, and an all-blank add still sends an empty uid. accept_friend passes its user id untrimmed,
// and remove sends even an empty id.
TEST_F(Friends, ArgumentsAreSentAsTheCommandSays) {
  struct Case {
    std::function<std::string()> command;
    std::string rpc;
    std::string payload;
  } cases[] = {
      {[&] { return list(); }, "list_friends", "{}"},
      {[&] { return answer(lookup_uid(app, state, " 100002\u3000")); }, "find_by_uid", R"({"uid":"100002"})"},
      {[&] { return answer(add_friend(app, state, "\tFreundin ")); }, "add_friend_by_uid", R"({"uid":"Freundin"})"},
      {[&] { return answer(add_friend(app, state, "   ")); }, "add_friend_by_uid", R"({"uid":""})"},
      {[&] { return answer(accept_friend(app, state, " user-2 ")); }, "accept_friend", R"({"user_id":" user-2 "})"},
      {[&] { return answer(remove_friend(app, state, "")); }, "remove_friend", R"({"user_id":""})"},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    c.command();
    EXPECT_EQ(sent_payloads(c.rpc), std::vector<std::string>{c.payload}) << c.rpc;
    EXPECT_EQ(server.requests().size(), 1u) << c.rpc;
  }

  server.clear_requests();
  // Only the lookup refuses blank input locally; here a no-break space and a newline count as
  // blank.
  EXPECT_EQ(answer(lookup_uid(app, state, " \u00a0\n")), "error: Bitte eine UID oder einen Spielernamen eingeben.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Friends, ListReplyReadings) {
  const std::string friend_a = R"({"user_id":"u-a","uid":"1","username":"a","display_name":"A","online":false,"state":2})";
  const std::string friend_b = R"({"user_id":"u-b","uid":"2","username":"b","display_name":"B","online":true,"state":0})";
  // The expected answer for friend_a: every field the input lacks appears with its default, such
  // as role "player", coop_max_players 4, empty texts, false and 0.
  const std::string a_out = R"({"user_id":"u-a","uid":"1","username":"a","display_name":"A","online":false,"state":2,)"
                            R"("world_join_mode":"","role":"player","coop_active":false,"coop_match_id":"",)"
                            R"("coop_world_name":"","coop_join_mode":"","coop_players":0,"coop_max_players":4,)"
                            R"("avatar_url":""})";
  const std::string b_prefix = R"({"user_id":"u-b")";
  // The list is returned even when ok is false as long as error is empty; an error is reported
  // only for a non-empty error text, and a single space counts. A missing, null or non-array
  // friends value reads as an empty list, but entries parse strictly: a missing uid, a null entry,
  // a duplicate key or an i32 overflow is an error.
  struct Case {
    std::string payload;
    std::string answer;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      {R"({"ok":true,"friends":[]})", "[]"},
      {"{}", "[]"},
      {R"({"ok":true,"friends":null})", "[]"},
      {R"({"ok":true,"friends":"u-a"})", "[]"},
      {R"({"ok":false,"error":"","friends":[)" + friend_a + "," + friend_b + "]}", "[" + a_out + "," + b_prefix + "…"},
      {R"({"ok":true,"error":"egal","friends":[)" + friend_a + "]}", "[" + a_out + "]"},
      {R"({"ok":false,"error":" ","friends":[)" + friend_a + "]}", "error:  "},
      {R"({"ok":false,"error":"Freunde gerade nicht verfuegbar."})", "error: Freunde gerade nicht verfuegbar."},
      {R"({"ok":"true","friends":[]})", "error: Freundesliste ungueltig: invalid type: string \"true\", expected a boolean…"},
      {R"({"ok":true,"friends":[{"user_id":"u"}]})", "error: Freundesliste ungueltig: missing field `uid` at line 1…"},
      {R"({"ok":true,"friends":[null]})", "error: Freundesliste ungueltig: invalid type: null, expected struct FriendView…"},
      {R"({"ok":true,"friends":[)" + friend_a.substr(0, friend_a.size() - 1) + R"(,"online":true}]})",
       "error: Freundesliste ungueltig: duplicate field `online`…"},
      {R"({"ok":true,"friends":[)" + friend_b.substr(0, friend_b.size() - 1) + R"(,"coop_players":4294967296}]})",
       "error: Freundesliste ungueltig: invalid value: integer `4294967296`, expected i32…"},
      {R"({"ok":true}garbage)", "error: Freundesliste ungueltig: …"},
      {"", "error: Freundesliste ungueltig: …"},
  };
  const auto token = state.session_token.snapshot();
  for (const auto& c : cases) {
    answer_rpc("list_friends", c.payload);
    auto got = list();
    // The same three-byte ellipsis prefix check as in the co-op reply readings.
    if (c.answer.ends_with("…")) {
      EXPECT_TRUE(got.starts_with(c.answer.substr(0, c.answer.size() - 3))) << c.payload << "\n  got: " << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.payload;
    }
  }
  EXPECT_EQ(state.session_token.snapshot(), token);  // a bad answer ends no session
}

// The lookup does not fail on well-formed JSON. A non-object, or a wrongly typed field, reads as
// its default: "found":"true" is no boolean, so found stays false. The role is trimmed and
// lower-cased, and only input that does not parse as JSON, trailing characters included, returns
// the parser's error.
TEST_F(Friends, LookupSucceedsOnAnyJsonPayload) {
  struct Case {
    std::string payload;
    std::string answer;
  } cases[] = {
      {R"({"ok":false,"found":false,"error":"Kein Spieler."})",
       R"({"found":false,"user_id":"","uid":"","username":"","display_name":"","role":"player","error":"Kein Spieler."})"},
      {R"({"found":"true","role":" Moderator "})",
       R"({"found":false,"user_id":"","uid":"","username":"","display_name":"","role":"moderator","error":""})"},
      {"[1,2]", R"({"found":false,"user_id":"","uid":"","username":"","display_name":"","role":"player","error":""})"},
      {"kein JSON", "error: " + json::parse("kein JSON").error().text()},
      {R"({"found":true} x)", "error: " + json::parse(R"({"found":true} x)").error().text()},
  };
  for (const auto& c : cases) {
    answer_rpc("find_by_uid", c.payload);
    EXPECT_EQ(answer(lookup_uid(app, state, "100002")), c.answer) << c.payload;
  }
}

// The action reply is read strictly. ok true answers "null" and ignores any error text, a false or
// absent ok gives the server's error or the generic text, and a null error, a string ok or a
// duplicate key fail with the parser's message and position.
TEST_F(Friends, ActionReplyReadings) {
  struct Case {
    std::string payload;
    std::string answer;
  } cases[] = {
      {R"({"ok":true})", "null"},
      {R"({"ok":true,"error":"egal"})", "null"},
      {R"({"ok":false})", "error: Aktion fehlgeschlagen."},
      {"{}", "error: Aktion fehlgeschlagen."},
      {R"({"ok":false,"error":"Ihr seid bereits befreundet."})", "error: Ihr seid bereits befreundet."},
      {R"({"ok":false,"error":null})", "error: invalid type: null, expected a string at line 1 column 24"},
      {R"({"ok":"false"})", "error: invalid type: string \"false\", expected a boolean at line 1 column 13"},
      {R"({"ok":false,"ok":true})", "error: duplicate field `ok` at line 1 column 16"},
  };
  for (const auto& c : cases) {
    answer_rpc("add_friend_by_uid", c.payload);
    EXPECT_EQ(answer(add_friend(app, state, "100002")), c.answer) << c.payload;
  }
  // An empty payload fails with an end-of-input error whose exact wording is left open.
  answer_rpc("add_friend_by_uid", "");
  EXPECT_TRUE(answer(add_friend(app, state, "100002")).starts_with("error: EOF")) << "an empty payload";
}

// A token containing CR LF cannot be sent as a header value: the RPC fails before any request goes
// out, and the error text must not echo the token.
TEST_F(Friends, ATokenThatCannotStandInAHeaderStaysOutOfTheErrorText) {
  state.session_token.set("geheim\r\nX-Injected: 1");
  auto got = list();
  EXPECT_TRUE(got.starts_with("error: RPC list_friends fehlgeschlagen: ")) << got;
  EXPECT_EQ(got.find("geheim"), std::string::npos) << got;
  EXPECT_TRUE(server.requests().empty());
}

// The game's friendship from request to removal, as both players see it.
TEST_F(Friends, RequestAcceptListRemove) {
  const std::string player = test::demo_player().user_id;
  const std::string other = test::demo_friend().user_id;
  // Returns the state of user_id's entry as text, "absent" when that user is not listed, or a
  // marker when the answer is no array. The flow shows 1 for a sent request, 2 for a received one
  // and 0 for friends.
  auto state_of = [&](const std::string& list_json, const std::string& user_id) -> std::string {
    auto value = json::parse(list_json);
    if (!value || !value->is_array()) return "no list: " + list_json;
    for (const auto& f : *value->if_array()) {
      if (*f.find("user_id")->if_string() == user_id) return std::to_string(*f.find("state")->if_int64());
    }
    return "absent";
  };
  // Whom the realtime connection follows: friends only, not requests.
  auto followed = [&] { return state.friend_ids->snapshot().value; };
  using Ids = std::vector<std::string>;

  // The lookup also finds a player by name, after trimming.
  auto found = run(lookup_uid(app, state, " freundin "));
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->user_id, other);
  // Adding the player's own uid is refused.
  EXPECT_EQ(answer(add_friend(app, state, test::demo_player().uid)),
            "error: Du kannst dich nicht selbst als Freund hinzufuegen.");

  EXPECT_EQ(answer(add_friend(app, state, " 100002 ")), "null");
  EXPECT_EQ(state_of(list(), other), "1");
  // A pending request is not followed on the realtime connection.
  EXPECT_EQ(followed(), Ids{});
  // Sending again is refused, and the sender cannot accept their own request.
  EXPECT_EQ(answer(add_friend(app, state, "100002")), "error: Die Anfrage wurde bereits gesendet.");
  EXPECT_EQ(answer(accept_friend(app, state, other)), "error: Keine offene Freundschaftsanfrage von diesem Spieler.");

  sign_in_as(other);
  EXPECT_EQ(state_of(list(), player), "2");
  EXPECT_EQ(followed(), Ids{});
  // The server's own friendship notifications are no co-op notifications.
  EXPECT_EQ(server.notifications(other).size(), 1u);
  // fetch_notifications leaves out the server's friendship notification, so it answers an empty
  // list.
  EXPECT_EQ(answer(fetch_notifications(app, state)), "[]");
  EXPECT_EQ(answer(accept_friend(app, state, player)), "null");
  EXPECT_EQ(state_of(list(), player), "0");
  // Accepting sets the friendship state to 0 and adds the player to the followed ids.
  EXPECT_EQ(followed(), Ids{player});

  sign_in_as(player);
  EXPECT_EQ(state_of(list(), other), "0");
  EXPECT_EQ(answer(remove_friend(app, state, other)), "null");
  EXPECT_EQ(list(), "[]");
  // Removal empties both the list and the followed ids, and removing again finds nobody.
  EXPECT_EQ(followed(), Ids{});
  EXPECT_EQ(answer(remove_friend(app, state, other)), "error: Dieser Spieler ist weder Freund noch angefragt.");
  sign_in_as(other);
  // The removal shows on the other side as well.
  EXPECT_EQ(list(), "[]");
}

// Presence needs the friends followed on the realtime connection, whatever
// the page asks for: the sign-in's connection fetches the list itself.
TEST_F(Friends, TheSessionsConnectionFollowsTheFriends) {
  const std::string player = test::demo_player().user_id;
  const std::string buddy = test::demo_friend().user_id;
  // One friendship and one incoming request from the admin; only the friend may be followed.
  test::make_friends(server, player, buddy);
  test::request_friendship(server, test::demo_admin().user_id, player);
  // The sign-in uses the stored server key, so it is set to the fake server's default.
  state.settings.update([](PersistedState& s) { s.server_key = test::FakeGameServer::kDefaultServerKey; });
  test::TempDir config;  // the sign-in writes the settings file
  // XDG_CONFIG_HOME points into the temporary folder, so the settings file lands there.
  test::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
  test::FakeRealtime realtime(server);
  // Collects follow and unfollow messages in the order the realtime side received them, each cut
  // after its first comma.
  auto follows = [&] {
    std::vector<std::string> out;
    for (const auto& text : realtime.texts()) {
      if (text.find("status_follow") != std::string::npos || text.find("status_unfollow") != std::string::npos) {
        out.push_back(text.substr(text.find(",") + 1));  // without the cid
      }
    }
    return out;
  };

  auto view = run(login_email(app, state, test::demo_player().email, test::demo_player().password, "", false));
  ASSERT_TRUE(view) << view.error();
  // The sign-in's own connection fetches the list and follows the friend, with no list call from
  // the page.
  ASSERT_TRUE(realtime.wait_until([&] { return follows().size() == 1; }));
  EXPECT_EQ(follows()[0], R"("status_follow":{"user_ids":[")" + buddy + R"("]}})");

  // After removal, the admin's request is still listed, while the buddy is unfollowed.
  EXPECT_EQ(answer(remove_friend(app, state, buddy)), "null");
  EXPECT_NE(list(), "[]");  // the request is listed, and not followed
  ASSERT_TRUE(realtime.wait_until([&] { return follows().size() == 2; }));
  EXPECT_EQ(follows()[1], R"("status_unfollow":{"user_ids":[")" + buddy + R"("]}})");

  // Logging out closes the connection and clears the followed ids.
  EXPECT_TRUE(logout(app, state));
  EXPECT_TRUE(realtime.wait_until([&] { return realtime.open_connections() == 0; }));
  EXPECT_TRUE(state.friend_ids->snapshot().value.empty());
}

}  // namespace
}  // namespace vb::commands
