// Choosing the avatar and the world join mode against the fake game server.
#include "commands/profile_settings_commands.hpp"

#include <gtest/gtest.h>

#include "base/json/parse.hpp"
#include "base/json/write.hpp"
#include "commands/signed_in_fixture.hpp"

namespace vb::commands {
namespace {

using test::CannedReply;

// The fixture signs in as the demo player and provides run(), answer_rpc() and last_payload().
class ProfileSettings : public test::SignedInTest {};

// The session check comes before any value check: a refused avatar, a valid avatar and a valid
// mode all get "Nicht angemeldet." without a request.
TEST_F(ProfileSettings, WithoutSessionNothingIsChecked) {
  sign_out();
  for (auto view : {run(set_avatar(app, state, " kein-bild")), run(set_avatar(app, state, kAvatarLeere)),
                    run(set_world_join_mode(app, state, "open"))}) {
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error(), "Nicht angemeldet.");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ProfileSettings, AvatarIsOneOfTheTwoIdsExactly) {
  // Leading space, upper case, trailing newline, empty and shortened variants are all refused. The
  // avatar id is compared exactly, with no trimming or case folding, unlike the join mode below.
  for (std::string refused : {" ellie_leere", "ELLIE_LEERE", "ellie_leere\n", "", "ellie"}) {
    auto view = run(set_avatar(app, state, refused));
    ASSERT_FALSE(view) << refused;
    EXPECT_EQ(view.error(), "Unbekanntes Profilbild.");
  }
  EXPECT_TRUE(server.requests().empty());

  // A marker value that a profile reload would overwrite.
  state.session_user_id.set("vorher");
  for (std::string avatar : {kAvatarLichtung, kAvatarLeere}) {
    auto view = run(set_avatar(app, state, avatar));
    ASSERT_TRUE(view) << view.error();
    EXPECT_TRUE(view->logged_in);
    EXPECT_EQ(view->avatar_url, avatar);
    // back() picks this iteration's PUT, since every loop adds one.
    auto put = server.requests_to("/v2/account").back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("Authorization"), "Bearer " + state.session_token.snapshot());
    EXPECT_EQ(put.header("Content-Type"), "application/json");
    // The PUT body carries only avatar_url, so no other account field is sent.
    EXPECT_EQ(put.body, R"({"avatar_url":")" + avatar + R"("})");
  }
  EXPECT_EQ(state.session_user_id.snapshot(), "vorher");  // the avatar leaves the signed-in user id alone
}

// The avatar is saved with a PUT and then the profile is reloaded. The PUT reply body is never
// read, so a 204 with no body and a 200 with non-JSON both succeed. A failed reload fails the
// whole command even though the PUT went through.
TEST_F(ProfileSettings, AvatarUpdateAnswersAndFailures) {
  struct Case {
    std::string method;
    std::string path;
    CannedReply reply;
    std::string error;  // "" for success; a prefix otherwise
  } cases[] = {
      {"PUT", "/v2/account", CannedReply{.status = 204, .body = "", .content_type = ""}, ""},
      {"PUT", "/v2/account", CannedReply{.status = 200, .body = "kein JSON"}, ""},
      {"PUT", "/v2/account", test::nakama_error(400, "Avatar abgelehnt", 3), "Avatar abgelehnt"},
      {"PUT", "/v2/account", CannedReply{.status = 502, .body = "", .content_type = ""}, "Nakama HTTP 502"},
      {"PUT", "/v2/account", CannedReply{.drop_connection = true}, "Profilbild konnte nicht gespeichert werden: "},
      {"POST", "/v2/rpc/get_my_profile", test::nakama_error(500, "Profil weg", 13), "Profil weg"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's canned reply, so each case fails at most at its own path.
    server.clear_replies();
    server.set_reply(c.method, c.path, c.reply);
    auto view = run(set_avatar(app, state, kAvatarLichtung));
    if (c.error.empty()) {
      ASSERT_TRUE(view) << c.path << ": " << view.error();
      // The returned view comes from the reloaded profile, so it carries the demo player's id.
      EXPECT_EQ(view->user_id, test::demo_player().user_id);
    } else {
      ASSERT_FALSE(view) << c.path;
      EXPECT_TRUE(view.error().starts_with(c.error)) << view.error();
    }
  }
}

// Only surrounding whitespace is trimmed (tab, U+3000 and U+00A0 included) and letters are
// lower-cased. Whether the mode is allowed is decided by the server alone.
TEST_F(ProfileSettings, JoinModeIsTrimmedAndLowerCasedThenLeftToTheServer) {
  struct Case {
    std::string mode;
    std::string sent;
    std::string error;  // the fake server's refusal, or "" when it takes the mode
  } cases[] = {
      {" OPEN\t", "open", ""},
      {"\u3000Private\u00a0", "private", ""},
      {"ask", "ask", ""},
      {"closed", "closed", "Unbekannter Beitrittsmodus."},
      {"  ", "", "Unbekannter Beitrittsmodus."},
      {"\u00d6ffentlich", "\u00d6ffentlich", "Unbekannter Beitrittsmodus."},
  };
  for (const auto& c : cases) {
    state.session_user_id.set("vorher");
    auto view = run(set_world_join_mode(app, state, c.mode));
    // The expected payload is built with the same JSON writer, so escaping of the non-ASCII case
    // matches byte for byte.
    EXPECT_EQ(last_payload("set_world_join_mode"), json::ObjectBuilder().set("join_mode", c.sent).dump()) << c.mode;
    if (c.error.empty()) {
      ASSERT_TRUE(view) << c.mode << ": " << view.error();
      EXPECT_EQ(view->world_join_mode, c.sent);
      // After an accepted mode, the profile reload sets the session user id to the demo player's
      // id; a refusal leaves the marker.
      EXPECT_EQ(state.session_user_id.snapshot(), test::demo_player().user_id);
    } else {
      ASSERT_FALSE(view) << c.mode;
      EXPECT_EQ(view.error(), c.error);
      EXPECT_EQ(state.session_user_id.snapshot(), "vorher");
    }
  }
}

// Success needs "ok" to be the boolean true, and other members are then ignored. Otherwise a
// non-null "error" string is passed on as given, even when it is empty. Everything else gets the
// generic message, and unparsable text or trailing data gets the JSON parser's own error text.
TEST_F(ProfileSettings, JoinModeReplyIsReadAsAPlainValue) {
  struct Case {
    std::string payload;
    std::optional<std::string> error;  // none: success
  } cases[] = {
      {R"({"ok":true})", std::nullopt},
      {R"({"ok":true,"error":"egal","mode":7})", std::nullopt},
      {R"({"ok":"true"})", "Modus konnte nicht geaendert werden."},
      {"{}", "Modus konnte nicht geaendert werden."},
      {"[true]", "Modus konnte nicht geaendert werden."},
      {R"({"ok":false,"error":null})", "Modus konnte nicht geaendert werden."},
      {R"({"ok":false,"error":""})", ""},
      {R"({"ok":false,"error":"Gerade nicht."})", "Gerade nicht."},
      {"kein JSON", json::parse("kein JSON").error().text()},
      {R"({"ok":true} {})", json::parse(R"({"ok":true} {})").error().text()},
  };
  const auto token = state.session_token.snapshot();
  for (const auto& c : cases) {
    answer_rpc("set_world_join_mode", c.payload);
    state.session_user_id.set("vorher");
    auto view = run(set_world_join_mode(app, state, "open"));
    if (!c.error) {
      ASSERT_TRUE(view) << c.payload << ": " << view.error();
      EXPECT_EQ(state.session_user_id.snapshot(), test::demo_player().user_id);
    } else {
      ASSERT_FALSE(view) << c.payload;
      EXPECT_EQ(view.error(), *c.error) << c.payload;
      EXPECT_EQ(state.session_user_id.snapshot(), "vorher");
    }
    // No reply shape touches the session token.
    EXPECT_EQ(state.session_token.snapshot(), token);
  }
}

// When the server accepted the mode but the profile reload fails, the error is reported and the
// local user id is kept. The server still holds the new mode, because nothing undoes it.
TEST_F(ProfileSettings, AcceptedModeWhoseReloadFailsStaysOnTheServer) {
  server.set_reply("POST", "/v2/rpc/get_my_profile", test::nakama_error(500, "Profil weg", 13));
  state.session_user_id.set("vorher");
  auto view = run(set_world_join_mode(app, state, "private"));
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "Profil weg");
  EXPECT_EQ(state.session_user_id.snapshot(), "vorher");
  EXPECT_EQ(server.user(test::demo_player().user_id)->world_join_mode, "private");
}

}  // namespace
}  // namespace vb::commands
