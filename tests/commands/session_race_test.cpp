// The player's last action against a session refresh already under way: the
// fake game server holds the refresh answer of a launch, a restore or a
// renewal while the player signs out, or signs in (as another player, or as
// the same one again), and only then answers. The settings file, the
// session, the user id and the realtime connection follow the player, and no
// game gets a session that was signed out.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/settings_file.hpp"
#include "base/json/json.hpp"
#include "commands/friends_commands.hpp"
#include "commands/game_home.hpp"
#include "commands/launch_commands.hpp"
#include "commands/session_commands.hpp"
#include "game/game_process.hpp"
#include "realtime/ws_client.hpp"
#include "support/server_fixture.hpp"

namespace vb::commands {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRefreshPath = "/v2/account/session/refresh";

// A realtime connection as the launcher starts it, for whom it was started.
class FakeConnection final : public TaskHandle {
 public:
  explicit FakeConnection(std::string user) : user(std::move(user)) {}
  void abort() override { aborted = true; }
  const std::string user;
  std::atomic<bool> aborted{false};
};


enum class Work { Launch, Restore, Renewal };
enum class Action { None, SignOut, SignOutThenOtherSignsIn, SignOutThenSameSignsIn, OtherSignsIn };

class SessionRaceTest : public test::ServerTest, protected test::GameHome {
 protected:
  SessionRaceTest() {
    server.add_user(test::demo_friend());
    previous_spawner = realtime::set_realtime_spawner(
        [this](AppHandle&, std::string, std::string token, realtime::SessionFeed) -> std::shared_ptr<TaskHandle> {
          auto connection = std::make_shared<FakeConnection>(server.user_for_token(token).value_or("?"));
          std::lock_guard lock(mutex);
          connections.push_back(connection);
          return connection;
        });
    exe = install_game();
    games.script({}, 0ms);  // started games end as soon as they are ready
  }
  ~SessionRaceTest() override { realtime::set_realtime_spawner(previous_spawner); }

  // A fresh launcher state whose settings name the fake server.
  std::unique_ptr<AppState> fresh_state() {
    auto state = std::make_unique<AppState>();
    state->http = http;
    state->settings.set(PersistedState{.server_url = server.url(),
                                       .server_key = test::FakeGameServer::kDefaultServerKey,
                                       .manifest_url = "https://example.com/manifest.json"});
    return state;
  }

  Result<SessionView> sign_in(AppState& state, const test::FakeUser& user) {
    return run(login_email(app, state, user.email, user.password, "", false));
  }

  // Runs the work on its own thread; its answer as a line: the launch's
  // message, the restore's view ("view of <user id>", "signed out"), or
  // "error: " and the text.
  std::future<std::string> start_work(Work work, AppState& state) {
    return std::async(std::launch::async, [this, work, &state]() -> std::string {
      switch (work) {
        case Work::Launch: {
          auto started = run(launch_game(app, state));
          return started ? *started : "error: " + started.error();
        }
        case Work::Restore: {
          auto view = run(restore_session(app, state));
          return view ? (view->logged_in ? "view of " + view->user_id : "signed out") : "error: " + view.error();
        }
        case Work::Renewal: {
          auto friends = run(list_friends(app, state));
          return friends ? "friends" : "error: " + friends.error();
        }
      }
      return "?";
    });
  }

  // Whose realtime connection runs ("" for none), and how many were started.
  std::string realtime_user(AppState& state) {
    auto slot = state.ws_task.snapshot();
    auto* connection = slot ? dynamic_cast<FakeConnection*>(slot->get()) : nullptr;
    return connection && !connection->aborted ? connection->user : "";
  }
  std::size_t realtime_starts() {
    std::lock_guard lock(mutex);
    return connections.size();
  }
  // Connections still running, whatever the slot says.
  std::vector<std::string> live_connections() {
    std::lock_guard lock(mutex);
    std::vector<std::string> users;
    for (const auto& c : connections) {
      if (!c->aborted) users.push_back(c->user);
    }
    return users;
  }

  std::filesystem::path exe;
  realtime::RealtimeSpawner previous_spawner;
  std::mutex mutex;
  std::vector<std::shared_ptr<FakeConnection>> connections;
};

const char* name_of(Work work) {
  switch (work) {
    case Work::Launch: return "launch";
    case Work::Restore: return "restore";
    case Work::Renewal: return "renewal";
  }
  return "?";
}

TEST_F(SessionRaceTest, ThePlayersLastActionWinsOverARefreshUnderWay) {
  const test::FakeUser& player = test::demo_player();
  const test::FakeUser& other = test::demo_friend();
  struct Case {
    Work work;
    Action action;
    const test::FakeUser* signed_in_after;  // null: nobody
  };
  const Case cases[] = {
      {Work::Launch, Action::None, &player},
      {Work::Launch, Action::SignOut, nullptr},
      {Work::Launch, Action::SignOutThenOtherSignsIn, &other},
      {Work::Launch, Action::SignOutThenSameSignsIn, &player},
      {Work::Launch, Action::OtherSignsIn, &other},
      {Work::Restore, Action::None, &player},
      {Work::Restore, Action::SignOut, nullptr},
      {Work::Restore, Action::OtherSignsIn, &other},
      {Work::Restore, Action::SignOutThenSameSignsIn, &player},
      {Work::Renewal, Action::SignOut, nullptr},
      {Work::Renewal, Action::SignOutThenOtherSignsIn, &other},
      {Work::Renewal, Action::SignOutThenSameSignsIn, &player},
  };
  // One case; a failed assertion ends only its own case.
  auto check = [&](const Case& c) {
    auto state = fresh_state();
    {
      std::lock_guard lock(mutex);
      connections.clear();
    }
    // The player is signed in, as a start's restore finds it (only the
    // refresh token stored) or as a sign-in leaves it.
    if (c.work == Work::Restore) {
      state->settings.update([&](PersistedState& s) {
        s.refresh_token = server.issue_session(player.user_id).second;
        EXPECT_TRUE(save_settings_file(s));
      });
    } else {
      ASSERT_TRUE(sign_in(*state, player));
      // A token the server refuses: the next request renews the session.
      if (c.work == Work::Renewal) state->session_token.set("abgelaufen");
    }
    const auto starts_before = games.starts().size();
    const auto ready_before = games.ready().size();
    const auto tickets_before = server.requests_to("/v2/rpc/issue_launch_ticket").size();

    server.hold("POST", kRefreshPath);
    auto answer = start_work(c.work, *state);
    // A case that ends early lets the held answer go before its work is awaited.
    struct Release {
      test::FakeGameServer& server;
      ~Release() { server.release_held(); }
    } release{server};
    ASSERT_TRUE(server.wait_held(1));
    const auto realtime_before = realtime_starts();
    switch (c.action) {
      case Action::None: break;
      case Action::SignOut: (void)logout(app, *state); break;
      case Action::SignOutThenOtherSignsIn:
        (void)logout(app, *state);
        ASSERT_TRUE(sign_in(*state, other));
        break;
      case Action::SignOutThenSameSignsIn:
        (void)logout(app, *state);
        ASSERT_TRUE(sign_in(*state, player));
        break;
      case Action::OtherSignsIn: ASSERT_TRUE(sign_in(*state, other)); break;
    }
    // What the player's last action left, which the late answer must keep.
    const std::string refresh = state->settings.snapshot().refresh_token;
    const std::string token = state->session_token.snapshot();
    const std::size_t realtime_by_action = realtime_starts() - realtime_before;
    server.release_held();
    const std::string answered = answer.get();

    const std::string user = c.signed_in_after ? c.signed_in_after->user_id : "";
    EXPECT_EQ(state->session_user_id.snapshot(), user);
    EXPECT_EQ(realtime_user(*state), user);
    EXPECT_EQ(live_connections(), user.empty() ? std::vector<std::string>{} : std::vector<std::string>{user});
    if (c.action == Action::None) {
      EXPECT_EQ(server.user_for_token(state->session_token.snapshot()), user);
      EXPECT_EQ(file_refresh_token(), state->settings.snapshot().refresh_token);
      EXPECT_NE(file_refresh_token(), "");
    } else {
      // Nothing of the late answer is stored; no connection started by it.
      EXPECT_EQ(state->session_token.snapshot(), token);
      EXPECT_EQ(state->settings.snapshot().refresh_token, refresh);
      EXPECT_EQ(file_refresh_token(), refresh);
      EXPECT_EQ(realtime_starts() - realtime_before, realtime_by_action);
    }

    switch (c.work) {
      case Work::Launch:
        if (c.action == Action::None) {
          EXPECT_EQ(answered, "Gestartet: " + exe.string());
          EXPECT_TRUE(games.wait_ready(ready_before + 1));
          EXPECT_EQ(games.starts().size(), starts_before + 1);
        } else {
          // No game with the session it started from, nor a ticket for it.
          EXPECT_EQ(answered, std::string("error: ") + kSignInRequired);
          EXPECT_EQ(games.starts().size(), starts_before);
          EXPECT_FALSE(game::poll_game_process());
          EXPECT_EQ(server.requests_to("/v2/rpc/issue_launch_ticket").size(), tickets_before);
        }
        break;
      case Work::Restore:
        // The page reads the session that holds now.
        EXPECT_EQ(answered, user.empty() ? "signed out" : "view of " + user);
        break;
      case Work::Renewal: break;
    }

    // A launch now goes with the session the player's last action left.
    ASSERT_TRUE(games.end_all());
    const auto before_next = games.starts().size();
    const auto ready_before_next = games.ready().size();
    auto next = run(launch_game(app, *state));
    if (user.empty()) {
      ASSERT_FALSE(next);
      EXPECT_EQ(next.error(), kSignInRequired);
    } else {
      ASSERT_TRUE(next) << next.error();
      ASSERT_TRUE(games.wait_ready(ready_before_next + 1));
      ASSERT_EQ(games.starts().size(), before_next + 1);
      const auto start = games.starts().back();
      EXPECT_EQ(server.user_for_token(start.env.at(game::kSessionTokenVariable).value_or("")), user);
      EXPECT_EQ(start.env.at(game::kRefreshTokenVariable), state->settings.snapshot().refresh_token);
    }
    ASSERT_TRUE(games.end_all());
    (void)logout(app, *state);
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(name_of(cases[i].work)) + ", case " + std::to_string(i));
    check(cases[i]);
  }
}

// The same as a property over generated histories: launches and restores
// started while the player signs out and in as one player or another, all
// their refreshes answered only at the end. Whatever the order, the session,
// the settings file and the realtime connection are those of the player's
// last action; a launch or restore started before that action stores nothing
// and a launch of it reaches no game; one started after it goes through.
TEST_F(SessionRaceTest, GeneratedHistoriesEndWithThePlayersLastAction) {
  const std::uint32_t seed = 4812;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const test::FakeUser* players[] = {&test::demo_player(), &test::demo_friend()};
  struct Started {
    Work work;
    std::size_t actions_before;  // the player's actions before it started
    std::future<std::string> answer;
  };
  auto history = [&](int round) {
    auto state = fresh_state();
    {
      std::lock_guard lock(mutex);
      connections.clear();
    }
    std::string user = players[random() % 2]->user_id;
    ASSERT_TRUE(sign_in(*state, user == players[0]->user_id ? *players[0] : *players[1]));
    std::string trace = "signed in";
    const auto ready_before = games.ready().size();
    const auto commands_before = games.commands().size();
    server.hold("POST", kRefreshPath);
    std::vector<Started> started;
    std::size_t actions = 0;
    std::string token_after_last_action = state->session_token.snapshot();
    struct Release {
      test::FakeGameServer& server;
      ~Release() { server.release_held(); }
    } release{server};
    const int steps = 2 + static_cast<int>(random() % 5);
    for (int step = 0; step < steps; ++step) {
      // Work starts only while someone is signed in (else it asks nothing).
      if (!user.empty() && random() % 2 == 0) {
        const Work work = random() % 3 == 0 ? Work::Restore : Work::Launch;
        started.push_back({work, actions, start_work(work, *state)});
        ASSERT_TRUE(server.wait_held(started.size()));
        trace += work == Work::Launch ? ", launch" : ", restore";
        continue;
      }
      if (!user.empty() && random() % 3 == 0) {
        (void)logout(app, *state);
        user.clear();
        trace += ", sign-out";
      } else {
        const test::FakeUser& who = *players[random() % 2];
        ASSERT_TRUE(sign_in(*state, who));
        user = who.user_id;
        trace += who.user_id == players[0]->user_id ? ", sign-in player" : ", sign-in other";
      }
      ++actions;
      token_after_last_action = state->session_token.snapshot();
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + trace);
    const std::string refresh_after_last_action = state->settings.snapshot().refresh_token;
    server.release_held();

    std::size_t launched = 0;
    bool stored_by_work = false;
    for (auto& work : started) {
      const std::string answered = work.answer.get();
      const bool overtaken = work.actions_before != actions;
      if (work.work == Work::Restore) {
        EXPECT_EQ(answered, user.empty() ? "signed out" : "view of " + user);
      } else if (overtaken) {
        EXPECT_EQ(answered, std::string("error: ") + kSignInRequired);
      } else {
        EXPECT_FALSE(answered.starts_with("error: ")) << answered;
        if (answered.starts_with("Gestartet: ")) ++launched;
      }
      stored_by_work = stored_by_work || !overtaken;
    }
    EXPECT_EQ(state->session_user_id.snapshot(), user);
    EXPECT_EQ(server.user_for_token(state->session_token.snapshot()).value_or(""), user);
    EXPECT_EQ(file_refresh_token(), state->settings.snapshot().refresh_token);
    if (!stored_by_work) {
      EXPECT_EQ(state->session_token.snapshot(), token_after_last_action);
      EXPECT_EQ(state->settings.snapshot().refresh_token, refresh_after_last_action);
    }
    EXPECT_EQ(realtime_user(*state), user);
    EXPECT_EQ(live_connections(), user.empty() ? std::vector<std::string>{} : std::vector<std::string>{user});
    // Every game started, and every session handed to a running one, is the
    // last player's.
    EXPECT_TRUE(games.wait_ready(ready_before + launched));
    const auto starts = games.starts();
    for (std::size_t i = starts.size() - launched; i < starts.size(); ++i) {
      EXPECT_EQ(server.user_for_token(starts[i].env.at(game::kSessionTokenVariable).value_or("")), user);
    }
    const auto commands = games.commands();
    for (std::size_t i = commands_before; i < commands.size(); ++i) {
      auto body = json::parse(commands[i].body);
      const json::Value* token = body ? body->find("token") : nullptr;
      if (token && token->if_string()) EXPECT_EQ(server.user_for_token(*token->if_string()), user);
    }
    ASSERT_TRUE(games.end_all());
    (void)logout(app, *state);
  };
  for (int round = 0; round < 40; ++round) history(round);
}

}  // namespace
}  // namespace vb::commands
