// The launch flow against the fake game server, with the fake game installed
// as the game and the settings file and game data in a temporary home: the
// session refresh and what it stores, the refusals in their order, the
// launch ticket, the commands through the dispatcher, and the running check.
#include "commands/launch_commands.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/settings_file.hpp"
#include "base/json/json.hpp"
#include "game/game_process.hpp"
#include "server/client.hpp"
#include "commands/game_home.hpp"
#include "support/command_call.hpp"
#include "support/fake_game.hpp"
#include "support/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vb::commands {
namespace {

using test::CannedReply;
using test::RpcCall;
using test::RpcResult;
using namespace std::chrono_literals;

// Polls condition every 10 ms, at most 1000 times (about ten seconds), and returns true as soon as
// it holds.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Each test runs inside a GameHome, so the settings file and game data go to a temporary folder.
class LaunchTest : public test::ServerTest, protected test::GameHome {
 protected:
  LaunchTest() {
    state.http = http;
    state.settings.set(PersistedState{.server_url = server.url(),
                                      .server_key = test::FakeGameServer::kDefaultServerKey,
                                      .manifest_url = "https://example.com/manifest.json"});
    games.script({}, 0ms);  // started games end as soon as they are ready
  }

  // A signed-in player whose refresh token is in the settings file.
  void sign_in() {
    // Issues a fresh session on the fake server; the refresh token goes into the in-memory
    // settings and into the settings file, because launch rotates it in both.
    auto [token, refresh] = server.issue_session(test::test_player().user_id);
    state.session_token.set(token);
    state.settings.update([&](PersistedState& s) {
      s.refresh_token = refresh;
      EXPECT_TRUE(save_settings_file(s));
    });
  }

  Result<std::string> launch() { return run(launch_game(app, state)); }

  // The payloads the launch ticket was asked with.
  std::vector<std::string> ticket_requests() {
    std::vector<std::string> out;
    for (const auto& r : server.requests_to("/v2/rpc/issue_launch_ticket")) {
      auto body = json::parse(r.body);
      out.push_back(body && body->if_string() ? *body->if_string() : "?");
    }
    return out;
  }

  AppState state;
};

// Launch refreshes once with the stored refresh token and stores the new pair in memory and in the
// file. The profile, storage and ticket requests that follow all carry the new bearer token.
TEST_F(LaunchTest, LaunchRefreshesTheSessionAndStartsTheGameWithTheTicket) {
  const auto exe = install_game();
  sign_in();
  const auto old_token = state.session_token.snapshot();
  const auto old_refresh = state.settings.snapshot().refresh_token;

  auto message = launch();
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Gestartet: " + exe.string());

  auto refresh = server.requests_to("/v2/account/session/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, R"({"token":")" + old_refresh + R"("})");
  const auto token = state.session_token.snapshot();
  const auto new_refresh = state.settings.snapshot().refresh_token;
  EXPECT_NE(token, old_token);
  EXPECT_NE(new_refresh, old_refresh);
  EXPECT_EQ(file_refresh_token(), new_refresh);
  EXPECT_EQ(server.user_for_token(token), test::demo_player().user_id);
  EXPECT_EQ(state.session_user_id.snapshot(), test::demo_player().user_id);
  EXPECT_FALSE(state.ws_task.snapshot()) << "the realtime connection is none of the launch's business";

  for (const auto& r : server.requests()) {
    if (r.header("Authorization").starts_with("Bearer ")) {
      EXPECT_EQ(r.header("Authorization"), "Bearer " + token) << r.path;
    }
  }
  EXPECT_EQ(server.requests_to("/v2/storage").size(), 1u);
  // The build version comes from the installed version.txt with its blanks trimmed.
  EXPECT_EQ(ticket_requests(), std::vector<std::string>{R"({"build_version":"1.4.2","launcher_version":"0.1.0"})"});

  ASSERT_TRUE(eventually([&] { return !games.starts().empty(); }));
  const auto start = games.starts().front();
  // A plain launch passes no arguments; the ticket and both tokens travel in environment
  // variables.
  EXPECT_TRUE(start.args.empty());
  const auto ticket = start.env.at(game::kLaunchTicketVariable).value_or("");
  EXPECT_TRUE(ticket.starts_with("ticket-") && ticket.ends_with("-" + test::demo_player().user_id)) << ticket;
  EXPECT_EQ(start.env.at(game::kSessionTokenVariable), token);
  EXPECT_EQ(start.env.at(game::kRefreshTokenVariable), new_refresh);
}

TEST_F(LaunchTest, GameRunningFollowsTheStartedGameUntilItEnds) {
  install_game();
  sign_in();
  EXPECT_EQ(run(game_running(state)), false);

  games.script({{"ping", "refuse"}});  // only the started process can say it runs
  ASSERT_TRUE(launch());
  ASSERT_TRUE(games.wait_ready(1));
  // The fake game refuses pings, so a true here comes only from tracking the started process.
  EXPECT_EQ(run(game_running(state)), true);

  const pid_t pid = games.starts().front().pid;
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return run(game_running(state)) == false; }));
  // The running check must also reap the ended child, or its pid would live on as a zombie.
  EXPECT_TRUE(eventually([&] { return !test::process_exists(pid); })) << "the ended game is left as a zombie";
  EXPECT_EQ(run(game_running(state)), false);
}

// A refresh that is refused, unreachable or unreadable is ignored: the launch goes on with the old
// session and refresh token and stores nothing new. With no stored refresh token no refresh is
// tried. A session that is blank after trimming Unicode blanks gives kSignInRequired before the
// profile is asked, and an expired one fails at the profile with the server's text.
TEST_F(LaunchTest, AFailedRefreshIsIgnored) {
  install_game();
  struct Case {
    const char* name;
    std::string stored_refresh;
    std::optional<CannedReply> refresh_reply;  // none: no refresh expected
    std::string session_token;
    std::optional<std::string> error;  // none: the game starts
  };
  const std::string live = server.issue_session(test::test_player().user_id).first;
  const Case cases[] = {
      {"no refresh token", "", std::nullopt, live, std::nullopt},
      {"refresh refused", "r", test::nakama_error(401, "Refresh token invalid or expired.", 16), live, std::nullopt},
      {"refresh unreachable", "r", CannedReply{.drop_connection = true}, live, std::nullopt},
      {"refresh unreadable", "r", CannedReply{.body = R"({"token":"t"})"}, live, std::nullopt},
      {"refresh refused, no session", "r", test::nakama_error(401, "expired", 16), "", kSignInRequired},
      {"blank session", "", std::nullopt, " \t\u3000", kSignInRequired},
      {"old session gone", "r", test::nakama_error(401, "expired", 16), "abgelaufen", "Auth token invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    // Replies are reset so one case's canned refresh failure does not carry into the next.
    server.clear_replies();
    if (c.refresh_reply) server.set_reply("POST", "/v2/account/session/refresh", *c.refresh_reply);
    state.session_token.set(c.session_token);
    state.settings.update([&](PersistedState& s) {
      s.refresh_token = c.stored_refresh;
      EXPECT_TRUE(save_settings_file(s));
    });
    const auto starts_before = games.starts().size();

    auto message = launch();
    if (c.error) {
      ASSERT_FALSE(message);
      EXPECT_EQ(message.error(), *c.error);
    } else {
      ASSERT_TRUE(message) << message.error();
      EXPECT_TRUE(message->starts_with("Gestartet: ")) << *message;
      ASSERT_TRUE(eventually([&] { return games.starts().size() == starts_before + 1; }));
      EXPECT_EQ(games.starts().back().env.at(game::kSessionTokenVariable), c.session_token);
      EXPECT_EQ(games.starts().back().env.at(game::kRefreshTokenVariable), c.stored_refresh);
      ASSERT_TRUE(games.end_all());
    }
    // A refresh request is sent exactly when the case cans a refresh reply.
    EXPECT_EQ(server.requests_to("/v2/account/session/refresh").empty(), !c.refresh_reply);
    EXPECT_EQ(state.session_token.snapshot(), c.session_token);
    EXPECT_EQ(state.settings.snapshot().refresh_token, c.stored_refresh);
    EXPECT_EQ(file_refresh_token(), c.stored_refresh);
    if (c.error == kSignInRequired) {
      EXPECT_TRUE(server.requests_to("/v2/rpc/get_my_profile").empty());
    }
  }
}

// The ban is read from the profile. Its reason is quoted untrimmed, a blank or empty reason gives
// the bare message, and the user id and the rotated refresh token are stored before the refusal.
TEST_F(LaunchTest, ABannedAccountIsRefusedAfterItsUserIdAndNewTokensAreStored) {
  install_game();
  struct Case {
    std::string reason;
    std::string error;
  };
  const Case cases[] = {
      {"  Betrug im Koop  ", "Konto gesperrt:   Betrug im Koop  "},
      {" \t\u3000", "Konto gesperrt."},
      {"", "Konto gesperrt."},
  };
  for (const auto& c : cases) {
    // Banned in the game's own records, which the profile reports, while the
    // server's account is not disabled (that refuses the refresh itself).
    const auto& player = test::demo_player();
    server.update_user(player.user_id, [&](test::FakeUser& u) {
      u.profile_payload = json::write(json::Object{{"user_id", player.user_id},
                                                   {"username", player.username},
                                                   {"uid", player.uid},
                                                   {"banned", true},
                                                   {"ban_reason", c.reason}});
    });
    sign_in();
    const auto old_refresh = state.settings.snapshot().refresh_token;
    // Cleared so the check below shows that the launch set it from the profile.
    state.session_user_id.set("");

    auto message = launch();
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), c.error);
    EXPECT_EQ(state.session_user_id.snapshot(), test::demo_player().user_id);
    EXPECT_NE(file_refresh_token(), old_refresh);
    EXPECT_EQ(file_refresh_token(), state.settings.snapshot().refresh_token);
  }
  EXPECT_TRUE(ticket_requests().empty());
  EXPECT_TRUE(games.starts().empty());
}

// A folder as the configured exe gives kNoGameExe before any ticket is asked for.
TEST_F(LaunchTest, WithoutAnExecutableNoTicketIsAskedFor) {
  sign_in();
  // A folder is no executable.
  state.settings.update([&](PersistedState& s) { s.game_exe_path = (home / "data").string(); });
  auto message = launch();
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error(), kNoGameExe);
  EXPECT_TRUE(ticket_requests().empty());

  // A configured path to an existing file is taken, blanks around it trimmed.
  state.settings.update(
      [](PersistedState& s) { s.game_exe_path = "  " + test::fake_game_program().string() + "\n"; });
  message = launch();
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Gestartet: " + test::fake_game_program().string());
  EXPECT_EQ(ticket_requests().back(), R"({"build_version":"","launcher_version":"0.1.0"})")
      << "no version file and no project: the empty version";
  EXPECT_TRUE(games.wait_ready(1));
}

// A storage failure does not stop the launch. A missing, empty or non-string ticket counts as
// empty, a non-boolean ok or a non-string error gives the generic refusal, an empty error text is
// passed on as an empty error, a blank ticket is refused, and a ticket with blanks is passed on
// untrimmed.
TEST_F(LaunchTest, ProfileAndTicketAnswersDecideTheOutcome) {
  install_game();
  sign_in();
  struct Case {
    const char* name;
    std::string path;
    std::optional<CannedReply> reply;      // canned answer of `path`
    std::optional<std::string> ticket;     // payload of "issue_launch_ticket"
    std::string outcome;                   // error text, or "Gestartet: " for a start
  };
  const Case cases[] = {
      {"profile refused", "/v2/rpc/get_my_profile", test::nakama_error(500, "Profil kaputt", 13), {}, "Profil kaputt"},
      {"profile unreadable", "/v2/rpc/get_my_profile", CannedReply{.body = R"({"payload":"{}"})"}, {},
       "Profil konnte nicht geparst werden: missing field `user_id` at line 1 column 2"},
      {"storage failing", "/v2/storage", CannedReply{.status = 500, .body = "kaputt"}, {}, "Gestartet: "},
      {"storage empty", "/v2/storage", CannedReply{.body = "{}"}, {}, "Gestartet: "},
      {"ticket refused by the server", "/v2/rpc/issue_launch_ticket", test::nakama_error(503, "Wartung", 14), {},
       "Wartung"},
      {"ticket missing", "", {}, R"({"ok":true})", "Leeres Startticket erhalten."},
      {"ticket empty", "", {}, R"({"ok":true,"ticket":""})", "Leeres Startticket erhalten."},
      {"ticket not a text", "", {}, R"({"ok":true,"ticket":7})", "Leeres Startticket erhalten."},
      {"ok as a text", "", {}, R"({"ok":"true","ticket":"t"})", "Startticket konnte nicht erstellt werden."},
      {"refused without reason", "", {}, R"({"ok":false,"error":5})", "Startticket konnte nicht erstellt werden."},
      {"refused with an empty reason", "", {}, R"({"ok":false,"error":""})", ""},
      {"refused with a reason", "", {}, R"({"ok":false,"error":"Zu viele Starts."})", "Zu viele Starts."},
      {"not JSON", "", {}, "ticket", json::parse("ticket").error().text()},
      {"a blank ticket", "", {}, R"({"ok":true,"ticket":"  "})", "Anmeldung und Startticket erforderlich."},
      {"a ticket with blanks", "", {}, R"({"ok":true,"ticket":" t 1 "})", "Gestartet: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_replies();
    if (c.reply) server.set_reply("POST", c.path, *c.reply);
    // Set for each case: the canned payload if there is one, otherwise the fixture's normal
    // ticket.
    server.on_rpc("issue_launch_ticket", [&](const RpcCall& call) {
      return c.ticket ? RpcResult{.payload = *c.ticket} : test::launch_ticket_reply(server, call);
    });
    const auto starts_before = games.starts().size();

    auto message = launch();
    if (c.outcome == "Gestartet: ") {
      ASSERT_TRUE(message) << message.error();
      EXPECT_TRUE(message->starts_with(c.outcome)) << *message;
      ASSERT_TRUE(eventually([&] { return games.starts().size() == starts_before + 1; }));
      if (c.ticket) {
        // Only the case with blanks in its ticket both starts the game and has a canned payload,
        // so its ticket is written out here.
        EXPECT_EQ(games.starts().back().env.at(game::kLaunchTicketVariable), " t 1 ");
      }
      ASSERT_TRUE(games.end_all());
    } else {
      ASSERT_FALSE(message) << *message;
      EXPECT_EQ(message.error(), c.outcome);
      EXPECT_EQ(games.starts().size(), starts_before);
    }
  }
}

// The dispatcher reads the page's camelCase arguments: values are trimmed, null or empty ones are
// left out, and the game gets the rest after a "--" separator. Only launch_join_code upper-cases
// its room code; launch_join_match keeps it as given.
TEST_F(LaunchTest, TheCommandsPassThePagesValuesThroughTheDispatcher) {
  const auto exe = install_game();
  sign_in();
  auto call = [&](std::string command, std::string_view args) {
    return test::call_command(app, state, std::move(command), *json::parse(args));
  };
  struct Case {
    const char* command;
    const char* args;
    std::vector<std::string> game_args;
  };
  const Case cases[] = {
      {"launch_game", R"({})", {}},
      {"launch_host_coop", R"({"worldName":" Lichtung ","joinMode":null})", {"--", "--host-coop", "--world-name=Lichtung"}},
      {"launch_host_coop", R"({})", {"--", "--host-coop"}},
      {"launch_join_match", R"({"matchId":" m-1 ","roomCode":"hain42","worldName":""})",
       {"--", "--join-match=m-1", "--room-code=hain42"}},
      {"launch_join_match", R"({"matchId":"m-2","roomCode":null,"worldName":"See"})",
       {"--", "--join-match=m-2", "--world-name=See"}},
      {"launch_join_code", R"({"roomCode":" hain42 "})", {"--", "--join-code=HAIN42"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].args);
    auto answer = call(cases[i].command, cases[i].args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, json::quote("Gestartet: " + exe.string()));
    // Starts add up across cases, so case i is start number i + 1.
    ASSERT_TRUE(eventually([&] { return games.starts().size() == i + 1; }));
    EXPECT_EQ(games.starts()[i].args, cases[i].game_args);
    ASSERT_TRUE(games.end_all());
  }
  // After end_all no game runs, so the check answers false.
  auto running = call("game_running", "{}");
  EXPECT_TRUE(running.ok);
  EXPECT_EQ(running.text, "false");
}

}  // namespace
}  // namespace vb::commands
