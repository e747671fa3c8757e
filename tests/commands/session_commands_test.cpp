// Sign-in, restore, profile refresh and sign-out against the fake game server,
// with the settings file in a temporary folder and a fake realtime task.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "app/dispatcher.hpp"
#include "app/settings_file.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "commands/session_commands.hpp"
#include "realtime/ws_client.hpp"
#include "server/auth.hpp"
#include "server/client.hpp"
#include "server/request.hpp"
#include "server/session_view.hpp"
#include "support/command_call.hpp"
#include "support/full_disk.hpp"
#include "support/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vb::commands {
namespace {

using namespace server;
using test::CannedReply;

// Reads the whole file in binary mode so the text is compared byte for byte; a file that cannot be
// opened gives nullopt.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FakeTask final : public TaskHandle {
 public:
  void abort() override { ++aborts; }
  std::atomic<int> aborts{0};
};

// What the state looked like when the realtime connection was started.
struct WsStart {
  std::string server_url;
  std::string token;
  // Read from the state at spawn time, unlike token, which is the argument passed in. Comparing
  // the two shows whether the state was updated before realtime started.
  std::string session_token;
  std::string session_user_id;
  // Read from the file on disk, showing whether the refresh token was saved before the connection
  // started.
  std::string file_refresh_token;
};

// Isolates each test: the settings file goes to a temporary XDG config folder, and realtime starts
// are recorded instead of opening a connection.
class SessionTest : public test::ServerTest {
 protected:
  SessionTest() {
    state.http = http;
    // The settings start with no refresh token. The other fields are there so logout can be
    // checked to keep them.
    state.settings.set(PersistedState{.server_url = server.url(),
                                      .server_key = test::FakeGameServer::kDefaultServerKey,
                                      .refresh_token = "",
                                      .game_exe_path = "/spiele/Vellumbrook.exe",
                                      .godot_exe_path = "",
                                      .manifest_url = "https://example.com/manifest.json"});
    // The spawner records the state and file as they were at that moment and returns a FakeTask;
    // the destructor restores the previous spawner.
    previous_spawner = realtime::set_realtime_spawner([this](AppHandle&, std::string url, std::string token, realtime::SessionFeed) {
      // The mutex guards starts, which ws_starts() copies out.
      std::lock_guard lock(starts_mutex);
      starts.push_back(WsStart{url, token, state.session_token.snapshot(), state.session_user_id.snapshot(),
                               stored_file().refresh_token});
      return std::make_shared<FakeTask>();
    });
  }
  ~SessionTest() override { realtime::set_realtime_spawner(previous_spawner); }

  // The settings file as written, or an empty record when there is none.
  PersistedState stored_file() {
    // The file sits under the XDG_CONFIG_HOME set by xdg. A missing or unreadable file gives a
    // default record, whose refresh token is empty.
    auto text = read_file(config.path() / "de.vellumbrook.launcher" / "state.json");
    if (!text) return {};
    auto record = json::read<PersistedState>(*text);
    return record ? *record : PersistedState{};
  }
  bool file_exists() { return std::filesystem::exists(config.path() / "de.vellumbrook.launcher" / "state.json"); }

  // A signed-in session of another login, with its realtime task running.
  std::shared_ptr<FakeTask> sign_in_previously() {
    // The old refresh token is written to memory and to the file, so later checks can tell "left
    // alone" from "cleared" in both places.
    state.settings.update([&](PersistedState& s) { s.refresh_token = "old-refresh"; });
    EXPECT_TRUE(save_settings_file(state.settings.snapshot()));
    state.session_token.set("old-token");
    state.session_user_id.set("old-user");
    auto task = std::make_shared<FakeTask>();
    state.ws_task.set(task);
    return task;
  }

  // The refresh token is checked both in memory and on disk, because the two could differ if a
  // save were skipped.
  void expect_session(const std::string& refresh, const std::string& token, const std::string& user) {
    EXPECT_EQ(state.settings.snapshot().refresh_token, refresh);
    EXPECT_EQ(stored_file().refresh_token, refresh);
    EXPECT_EQ(state.session_token.snapshot(), token);
    EXPECT_EQ(state.session_user_id.snapshot(), user);
  }

  std::vector<WsStart> ws_starts() {
    std::lock_guard lock(starts_mutex);
    return starts;
  }

  std::string disconnected_event() { return R"({"connected":false,"server_url":")" + server.url() + R"("})"; }

  // Always sends an empty username.
  Result<SessionView> login(std::string email, std::string password, bool create = false) {
    return run(login_email(app, state, std::move(email), std::move(password), "", create));
  }

  test::TempDir config;
  // Uses config.path(), so config must be declared first; its initializer runs before it.
  test::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
  AppState state;
  realtime::RealtimeSpawner previous_spawner;
  std::mutex starts_mutex;
  std::vector<WsStart> starts;
};

TEST_F(SessionTest, LoggedOutViewJson) {
  // The server URL is copied untrimmed. The logged-out view has the "player" role, an empty cloud
  // save and a null lobby.
  EXPECT_EQ(json::to_json(logged_out_view(" http://host:7350/ ")),
            R"({"logged_in":false,"user_id":"","username":"","display_name":"","uid":"","role":"player",)"
            R"("avatar_url":"","world_join_mode":"","server_url":" http://host:7350/ ",)"
            R"("cloud_save":{"has_save":false,"day":0,"time":0.0,"saved_at":0},"active_lobby":null,)"
            R"("banned":false,"ban_reason":""})");
}

// Logout clears the refresh token in memory and on disk along with the token and user id. It keeps
// the other settings, aborts the realtime task once, drops it, and emits one disconnected status
// event.
TEST_F(SessionTest, LogoutClearsTheSessionAndKeepsOtherSettings) {
  auto task = sign_in_previously();
  auto view = logout(app, state);
  ASSERT_TRUE(view);
  EXPECT_EQ(*view, logged_out_view(server.url()));
  expect_session("", "", "");
  auto file = stored_file();
  EXPECT_EQ(file.server_url, server.url());
  EXPECT_EQ(file.server_key, test::FakeGameServer::kDefaultServerKey);
  EXPECT_EQ(file.game_exe_path, "/spiele/Vellumbrook.exe");
  EXPECT_EQ(task->aborts, 1);
  EXPECT_FALSE(state.ws_task.snapshot());
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "coop://ws-status");
  EXPECT_EQ(app.events()[0].payload, disconnected_event());

  // Signed out already: still rewrites the file and reports the state.
  std::filesystem::remove(config.path() / "de.vellumbrook.launcher" / "state.json");
  ASSERT_TRUE(logout(app, state));
  EXPECT_TRUE(file_exists());
  EXPECT_EQ(app.events().size(), 2u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SessionTest, LoginStoresTheSessionAfterTheProfileThenStartsRealtime) {
  // The email is trimmed of space, tab and newline before sending; the password is sent as given.
  auto view = login(" \tspieler@example.com\n", "geheimes-passwort");
  ASSERT_TRUE(view) << view.error();
  EXPECT_TRUE(view->logged_in);
  EXPECT_EQ(view->user_id, test::demo_player().user_id);
  EXPECT_EQ(view->server_url, server.url());

  auto auth = server.requests_to("/v2/account/authenticate/email");
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_EQ(auth[0].method, "POST");
  // create=false comes from the login's create flag.
  EXPECT_EQ(auth[0].target, "/v2/account/authenticate/email?create=false");
  // Authentication uses basic auth with the server key, not a session token.
  EXPECT_EQ(auth[0].header("Authorization"), basic_auth_header(test::FakeGameServer::kDefaultServerKey));
  EXPECT_EQ(auth[0].header("Content-Type"), "application/json");
  EXPECT_EQ(auth[0].body, R"({"email":"spieler@example.com","password":"geheimes-passwort"})");

  auto token = state.session_token.snapshot();
  ASSERT_TRUE(server.user_for_token(token));
  auto refresh = state.settings.snapshot().refresh_token;
  EXPECT_FALSE(refresh.empty());
  expect_session(refresh, token, test::demo_player().user_id);

  // Everything was stored before the realtime connection started with the new token.
  auto started = ws_starts();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].server_url, server.url());
  EXPECT_EQ(started[0].token, token);
  EXPECT_EQ(started[0].session_token, token);
  EXPECT_EQ(started[0].session_user_id, test::demo_player().user_id);
  // The file already held the new refresh token when realtime started, so saving happens before
  // the spawn.
  EXPECT_EQ(started[0].file_refresh_token, refresh);
  EXPECT_TRUE(state.ws_task.snapshot());
}

TEST_F(SessionTest, LoginReplacesAPreviousSession) {
  auto old_task = sign_in_previously();
  ASSERT_TRUE(login("spieler@example.com", "geheimes-passwort"));
  EXPECT_NE(state.session_token.snapshot(), "old-token");
  EXPECT_EQ(state.session_user_id.snapshot(), test::demo_player().user_id);
  // A successful login aborts the previous session's realtime task exactly once.
  EXPECT_EQ(old_task->aborts, 1);
}

// With create set, "kein-at" is refused for account creation before the email is examined.
// Password length counts characters: seven umlauts are 14 bytes in UTF-8 yet still too short.
TEST_F(SessionTest, LoginChecksItsInputBeforeSending) {
  struct Case {
    std::string email;
    std::string password;
    bool create;
    std::string error;
  } cases[] = {
      {"kein-at", "kurz", true, kAccountCreationRefused},
      {"   ", "geheimes-passwort", false, kInvalidEmail},
      {"spieler.example.com", "geheimes-passwort", false, kInvalidEmail},
      {"kein-at", "kurz", false, kInvalidEmail},
      {"spieler@example.com", "1234567", false, kPasswordTooShort},
      {"spieler@example.com", "\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4", false, kPasswordTooShort},
  };
  for (const auto& c : cases) {
    auto view = login(c.email, c.password, c.create);
    ASSERT_FALSE(view) << c.email;
    EXPECT_EQ(view.error(), c.error) << c.email << " / " << c.password;
  }
  EXPECT_TRUE(server.requests().empty());

  // These pass the launcher's checks and reach the server, whose own stricter
  // check refuses them.
  for (auto [email, password] : {std::pair{"@", "        "}, std::pair{"a@b", "\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00df"}}) {
    EXPECT_EQ(login(email, password).error(), "Invalid email address format.");
    // The body is rebuilt with the JSON writer to show both values were sent unchanged.
    EXPECT_EQ(server.requests().back().body,
              json::ObjectBuilder().set("email", email).set("password", password).dump());
  }
}

// Every failure before the profile is loaded keeps the old session in memory and on disk. No
// realtime task is aborted or started and no event is sent, so the session is replaced only after
// both auth and profile succeed.
TEST_F(SessionTest, FailedLoginLeavesThePreviousSessionAsItWas) {
  auto old_task = sign_in_previously();
  struct Case {
    std::string password;
    std::string path;
    std::optional<CannedReply> reply;
    std::string error;  // prefix
  } cases[] = {
      {"falsches-passwort", "", std::nullopt, "Invalid credentials."},
      {"geheimes-passwort", "/v2/account/authenticate/email",
       CannedReply{.status = 200, .body = R"({"token":"t","created":true})"},
       "Ungueltige Auth-Antwort: missing field `refresh_token` at line 1 column 28"},
      {"geheimes-passwort", "/v2/account/authenticate/email", CannedReply{.status = 200, .body = "null"},
       "Ungueltige Auth-Antwort: invalid type: null, expected struct AuthTokens"},
      // A member the record does not know, nested a million levels deep.
      {"geheimes-passwort", "/v2/account/authenticate/email",
       CannedReply{.status = 200,
                   .body = R"({"token":"t","refresh_token":"r","x":)" + std::string(1'000'000, '[') +
                           std::string(1'000'000, ']') + "}"},
       "Ungueltige Auth-Antwort: recursion limit exceeded at line 1 column 164"},
      {"geheimes-passwort", "/v2/account/authenticate/email", CannedReply{.status = 503, .body = " ", .content_type = ""},
       "Nakama HTTP 503"},
      {"geheimes-passwort", "/v2/account/authenticate/email", CannedReply{.drop_connection = true},
       "Verbindung zu Nakama fehlgeschlagen: "},
      // An answer whose body breaks off is an unreadable answer, or an error answer without text.
      {"geheimes-passwort", "/v2/account/authenticate/email",
       CannedReply{.status = 200, .body = R"({"token":"t","refresh_token":"r"})", .cut_body_after = 10},
       "Ungueltige Auth-Antwort: Die Verbindung zum Server ist abgebrochen (transfer closed with 23 bytes remaining to read)"},
      {"geheimes-passwort", "/v2/account/authenticate/email",
       CannedReply{.status = 503, .body = "Wartung", .content_type = "text/plain", .cut_body_after = 2},
       "Nakama HTTP 503"},
      {"geheimes-passwort", "/v2/rpc/get_my_profile",
       CannedReply{.status = 200, .body = R"({"payload":"{}"})", .cut_body_after = 3},
       "Ungueltige RPC-Antwort: Die Verbindung zum Server ist abgebrochen (transfer closed with"},
      {"geheimes-passwort", "/v2/rpc/get_my_profile", test::nakama_error(500, "Profil kaputt", 13), "Profil kaputt"},
      {"geheimes-passwort", "/v2/rpc/get_my_profile", CannedReply{.status = 200, .body = R"({"payload":"{}"})"},
       "Profil konnte nicht geparst werden: missing field `user_id`"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's canned reply. The one case without a reply uses the fake server's
    // own password check.
    server.clear_replies();
    if (c.reply) server.set_reply("POST", c.path, *c.reply);
    auto view = login("spieler@example.com", c.password);
    ASSERT_FALSE(view) << c.error;
    EXPECT_TRUE(view.error().starts_with(c.error)) << view.error();
    expect_session("old-refresh", "old-token", "old-user");
  }
  EXPECT_EQ(old_task->aborts, 0);
  EXPECT_TRUE(ws_starts().empty());
  EXPECT_TRUE(app.events().empty());
}

// Failing to write the settings file fails the sign-in and keeps the old session. Because the old
// values remain in memory, the file is saved before the in-memory state changes.
TEST_F(SessionTest, ASignInThatCannotBeStoredSaysSoAndKeepsThePreviousSession) {
  auto old_task = sign_in_previously();
  Result<SessionView> view;
  {
    test::FullDisk full;
    // FullDisk makes file writes fail only inside this block.
    view = login("spieler@example.com", "geheimes-passwort");
  }
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "Die Anmeldung konnte nicht gespeichert werden: File too large");
  expect_session("old-refresh", "old-token", "old-user");
  EXPECT_EQ(old_task->aborts, 0);
  EXPECT_TRUE(ws_starts().empty());

  // Once the disk takes it again, the same sign-in is stored.
  ASSERT_TRUE(login("spieler@example.com", "geheimes-passwort"));
  // After the disk recovers, the same credentials store a new refresh token in both places.
  EXPECT_NE(stored_file().refresh_token, "old-refresh");
  EXPECT_EQ(stored_file().refresh_token, state.settings.snapshot().refresh_token);
}

TEST_F(SessionTest, ASilentServerEndsTheSignInWithATimeOut) {
  // ShortWaits shortens the client's wait, so the 60-second delay ends in a timeout well before
  // the reply.
  test::ShortWaits shortened;
  server.set_reply("POST", "/v2/account/authenticate/email", CannedReply{.delay = std::chrono::seconds(60)});
  auto view = login("spieler@example.com", "geheimes-passwort");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "Verbindung zu Nakama fehlgeschlagen: Der Server antwortet nicht (Zeitueberschreitung).");
}

// A stored refresh token that is empty or only whitespace (U+3000 included) gives a logged-out
// answer without a request. The token and the stored value stay as they were, no file is written,
// and each call emits a disconnected event.
TEST_F(SessionTest, RestoreWithoutRefreshTokenOnlyReportsDisconnected) {
  for (std::string stored : {"", " \t\u3000"}) {
    state.settings.update([&](PersistedState& s) { s.refresh_token = stored; });
    state.session_token.set("kept");
    auto view = run(restore_session(app, state));
    ASSERT_TRUE(view);
    EXPECT_EQ(*view, logged_out_view(server.url()));
    EXPECT_EQ(state.session_token.snapshot(), "kept");
    EXPECT_EQ(state.settings.snapshot().refresh_token, stored);
  }
  EXPECT_FALSE(file_exists());
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events()[1].payload, disconnected_event());
}

TEST_F(SessionTest, RestoreExchangesTheStoredTokenAndSignsIn) {
  // issue_session's second element is the refresh token the fake server will accept.
  state.settings.update([&](PersistedState& s) { s.refresh_token = server.issue_session(test::demo_player().user_id).second; });
  const auto stored = state.settings.snapshot().refresh_token;
  auto view = run(restore_session(app, state));
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->logged_in);
  EXPECT_EQ(view->uid, "100001");

  auto sent = server.requests_to("/v2/account/session/refresh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), basic_auth_header(test::FakeGameServer::kDefaultServerKey));
  // The stored token goes to the refresh endpoint as given, with basic auth.
  EXPECT_EQ(sent[0].body, R"({"token":")" + stored + R"("})");

  auto token = state.session_token.snapshot();
  auto refresh = state.settings.snapshot().refresh_token;
  // The exchange rotates the refresh token, and the new one is what gets saved.
  EXPECT_NE(refresh, stored);
  expect_session(refresh, token, test::demo_player().user_id);
  auto started = ws_starts();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].token, token);
  EXPECT_EQ(started[0].file_refresh_token, refresh);
}

// A refused or unusable refresh, or a profile that is gone, unauthorized or unreadable, ends the
// session. The command still succeeds with the logged-out view, clears memory and file, and aborts
// the old task.
TEST_F(SessionTest, FailedRestoreEndsTheSession) {
  struct Case {
    std::string stored;
    std::string path;
    CannedReply reply;
  } cases[] = {
      {" unknown-refresh ", "", {}},
      {"r", "/v2/account/session/refresh", CannedReply{.status = 200, .body = R"({"token":"t"})"}},
      {"r", "/v2/account/session/refresh",
       CannedReply{.status = 200, .body = R"({"token":"t","refresh_token":"n"})", .cut_body_after = 5}},
      {"r", "/v2/account/session/refresh", test::nakama_error(403, "Forbidden", 7)},
      {"r", "/v2/rpc/get_my_profile", test::nakama_error(404, "Account existiert nicht mehr.", 5)},
      {"r", "/v2/rpc/get_my_profile", test::nakama_error(401, "Auth token invalid", 16)},
      {"r", "/v2/rpc/get_my_profile", CannedReply{.status = 200, .body = R"({"payload":"{}"})"}},
  };
  for (const auto& c : cases) {
    server.clear_replies();
    server.clear_requests();
    if (!c.path.empty()) {
      // For the later cases the refresh succeeds with a usable token from session(), so the
      // failure comes from the canned reply at c.path.
      server.set_reply("POST", "/v2/account/session/refresh",
                       CannedReply{.status = 200, .body = R"({"token":")" + session() + R"(","refresh_token":"new"})"});
      server.set_reply("POST", c.path, c.reply);
    }
    // Sets up a fresh old session each case, then overwrites its refresh token with the case's
    // value.
    auto old_task = sign_in_previously();
    state.settings.update([&](PersistedState& s) { s.refresh_token = c.stored; });
    app.clear();

    auto view = run(restore_session(app, state));
    ASSERT_TRUE(view);
    EXPECT_EQ(*view, logged_out_view(server.url())) << c.stored << c.path;
    expect_session("", "", "");
    EXPECT_EQ(old_task->aborts, 1);
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].payload, disconnected_event());
    // The stored token is sent exactly as stored.
    EXPECT_EQ(server.requests_to("/v2/account/session/refresh").at(0).body, R"({"token":")" + c.stored + R"("})");
  }
  EXPECT_TRUE(ws_starts().empty());
}

// Unreachable servers, 503s and 500s at either step fail the restore with an error but keep the
// stored refresh token. This contrasts with the refusals above, which clear it.
TEST_F(SessionTest, RestoreWhileTheServerIsAwayKeepsTheStoredToken) {
  const auto stored = server.issue_session(test::demo_player().user_id).second;
  state.settings.update([&](PersistedState& s) { s.refresh_token = stored; });
  ASSERT_TRUE(save_settings_file(state.settings.snapshot()));
  // The page shows the server as unreachable with the failure's text and
  // tries again; the refresh or the profile load after it may be the one
  // that finds the server away.
  const std::string refresh = "/v2/account/session/refresh";
  const std::string profile = "/v2/rpc/get_my_profile";
  const struct {
    std::string path;
    CannedReply reply;
    std::string error;  // a prefix when it ends in "…"
  } away[] = {
      {refresh, CannedReply{.drop_connection = true}, "Verbindung zu Nakama fehlgeschlagen: …"},
      {refresh, CannedReply{.status = 503, .body = "", .content_type = ""}, "Nakama HTTP 503"},
      {refresh, test::nakama_error(500, "Datenbank nicht erreichbar", 13), "Datenbank nicht erreichbar"},
      {profile, CannedReply{.drop_connection = true}, "RPC get_my_profile fehlgeschlagen: …"},
      {profile, CannedReply{.status = 503, .body = "", .content_type = ""}, "Nakama HTTP 503"},
      {profile, test::nakama_error(500, "Datenbank nicht erreichbar", 13), "Datenbank nicht erreichbar"},
  };
  for (const auto& [path, reply, error] : away) {
    server.clear_replies();
    server.set_reply("POST", path, reply);
    app.clear();
    auto view = run(restore_session(app, state));
    ASSERT_FALSE(view) << path;
    if (error.ends_with("…")) {
      // The trailing "…" is three bytes, so three bytes are cut before the prefix comparison.
      EXPECT_TRUE(view.error().starts_with(error.substr(0, error.size() - 3))) << view.error();
    } else {
      EXPECT_EQ(view.error(), error) << path;
    }
    // The stored refresh token survives, while the session token and user id stay empty; one
    // disconnected event is still emitted.
    expect_session(stored, "", "");
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].payload, disconnected_event());
  }
  EXPECT_TRUE(ws_starts().empty());

  // The server is back: the next start signs in with the kept token.
  server.clear_replies();
  auto view = run(restore_session(app, state));
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->logged_in);
  // Once the server answers, the kept token is exchanged and rotated.
  EXPECT_NE(stored_file().refresh_token, stored);
  EXPECT_EQ(ws_starts().size(), 1u);
}

// Without a session token, refresh_profile sends nothing, emits nothing and writes no file.
TEST_F(SessionTest, RefreshProfileWithoutSessionAnswersLoggedOut) {
  auto view = run(refresh_profile(app, state));
  ASSERT_TRUE(view);
  EXPECT_EQ(*view, logged_out_view(server.url()));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(file_exists());
}

// A successful profile refresh changes only the user id. The refresh token, session token and
// realtime task stay, and no new realtime start happens.
TEST_F(SessionTest, RefreshProfileReplacesOnlyTheUserId) {
  auto task = sign_in_previously();
  state.session_token.set(session());
  auto token = state.session_token.snapshot();
  auto view = run(refresh_profile(app, state));
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->display_name, "Spieler Eins");
  expect_session("old-refresh", token, test::demo_player().user_id);
  EXPECT_EQ(task->aborts, 0);
  EXPECT_TRUE(ws_starts().empty());
}

// Some profile error messages end the session, matched regardless of case as "User NOT Found" and
// "EXISTIERT nicht MEHR" show, and so does a foreign-key violation. Signing out then succeeds with
// the logged-out view, while any other message is returned as an error with nothing changed.
TEST_F(SessionTest, RefreshProfileSignsOutWhenAccountOrSessionIsGone) {
  struct Case {
    std::string message;
    bool signs_out;
  } cases[] = {
      {"Account existiert nicht mehr.", true},
      {"User NOT Found", true},
      {"pq: insert violates foreign key constraint (SQLSTATE 23503)", true},
      {"Unauthorized", true},
      {"Server ist beschaeftigt", false},
      {"EXISTIERT nicht MEHR", true},
  };
  for (const auto& c : cases) {
    auto task = sign_in_previously();
    state.session_token.set(session());
    auto token = state.session_token.snapshot();
    app.clear();
    server.set_reply("POST", "/v2/rpc/get_my_profile", test::nakama_error(400, c.message, 3));
    auto view = run(refresh_profile(app, state));
    if (c.signs_out) {
      ASSERT_TRUE(view) << c.message;
      EXPECT_EQ(*view, logged_out_view(server.url()));
      expect_session("", "", "");
      EXPECT_EQ(task->aborts, 1);
      EXPECT_EQ(app.events().size(), 1u);
    } else {
      ASSERT_FALSE(view) << c.message;
      EXPECT_EQ(view.error(), c.message);
      expect_session("old-refresh", token, "old-user");
      EXPECT_EQ(task->aborts, 0);
      EXPECT_TRUE(app.events().empty());
    }
  }
}

// A removed account on the server is treated like the messages above and signs out.
TEST_F(SessionTest, RefreshProfileOnARemovedAccountSignsOut) {
  sign_in_previously();
  state.session_token.set(session());
  server.remove_user(test::demo_player().user_id);
  auto view = run(refresh_profile(app, state));
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->logged_in);
  expect_session("", "", "");
}

TEST_F(SessionTest, CommandsAnswerThePageThroughTheDispatcher) {
  auto call = [&](std::string command, json::Object args) {
    return test::call_command(app, state, std::move(command), json::Value(std::move(args)));
  };

  // The dispatcher refuses a call without the required "create" key before running the command, so
  // nothing is sent.
  auto missing = call("login_email", {{"email", "spieler@example.com"}, {"password", "geheimes-passwort"}, {"username", ""}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text,
            "invalid args `create` for command `login_email`: command login_email missing required key create");
  EXPECT_TRUE(server.requests().empty());

  auto signed_in = call("login_email", {{"email", "spieler@example.com"},
                                        {"password", "geheimes-passwort"},
                                        {"username", ""},
                                        {"create", false}});
  ASSERT_TRUE(signed_in.ok) << signed_in.text;
  EXPECT_TRUE(signed_in.text.starts_with(R"({"logged_in":true,"user_id":")" + test::demo_player().user_id + R"(","username":"spieler",)")) << signed_in.text;

  auto refreshed = call("refresh_profile", {});
  ASSERT_TRUE(refreshed.ok) << refreshed.text;
  // refresh_profile returns the same view text as the sign-in that preceded it.
  EXPECT_EQ(refreshed.text, signed_in.text);

  auto signed_out = call("logout", {});
  ASSERT_TRUE(signed_out.ok);
  EXPECT_EQ(signed_out.text, json::to_json(logged_out_view(server.url())));

  auto restored = call("restore_session", {});
  ASSERT_TRUE(restored.ok);
  // After logout there is no refresh token, so restore_session answers with the same logged-out
  // text.
  EXPECT_EQ(restored.text, signed_out.text);
}

}  // namespace
}  // namespace vb::commands
