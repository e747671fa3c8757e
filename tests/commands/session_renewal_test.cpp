// Keeping the session across the expiry of its token, against the fake game
// server: a spent token is renewed before the request, a refused one renewed
// and the request sent once more, a refused renewal signs out, a server that
// does not answer changes nothing, and a renewal runs once however many
// commands find the token spent.
#include "commands/session_renewal.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <vector>

#include "base/crypto.hpp"
#include "base/json/write.hpp"
#include "commands/admin_commands.hpp"
#include "commands/coop_commands.hpp"
#include "commands/friends_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/signed_in_fixture.hpp"
#include "support/fake_realtime.hpp"
#include "support/temp_dir.hpp"

namespace vb::commands {
namespace {

using test::CannedReply;

std::string base64url(std::string_view bytes) {
  auto text = crypto::base64_encode(bytes);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (text.ends_with('=')) text.pop_back();
  return text;
}

// A JWT shaped like the server's, expiring `from_now` from now (the server
// never issued it, so it refuses it too).
std::string jwt_expiring_in(std::chrono::seconds from_now) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto claims = json::ObjectBuilder()
                    .set("tid", "t")
                    .set("uid", "user-1")
                    .set("exp", static_cast<std::int64_t>(now + from_now.count()))
                    .set("iat", static_cast<std::int64_t>(now - 60))
                    .dump();
  return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims) + ".c2lnbmF0dXJl";
}

class Renewal : public test::SignedInTest {
 protected:
  // A session whose token is `token` and whose refresh token the server
  // knows (or `refresh` when given).
  void hold_session(std::string token, std::string refresh = {}) {
    if (refresh.empty()) refresh = server.issue_session(test::demo_player().user_id).second;
    state.settings.update([&](PersistedState& s) {
      s.server_key = test::FakeGameServer::kDefaultServerKey;
      s.refresh_token = refresh;
    });
    state.session_token.set(std::move(token));
    server.clear_requests();
    app.clear();
  }

  std::vector<std::string> bearers(std::string_view path) {
    std::vector<std::string> out;
    for (const auto& request : server.requests_to(path)) out.push_back(request.header("Authorization"));
    return out;
  }

  // The refresh token in the settings file, or "missing".
  std::string stored_refresh_token() {
    std::ifstream in(config.path() / "de.vellumbrook.launcher" / "state.json");
    auto file = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto* token = file ? file->find("refresh_token") : nullptr;
    return token && token->is_string() ? std::string(*token->if_string()) : "missing";
  }

  std::size_t refreshes() { return server.requests_to("/v2/account/session/refresh").size(); }

  test::TempDir config;
  test::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(Renewal, SpentTokenIsRenewedBeforeTheRequest) {
  for (auto left : {std::chrono::seconds(-30), std::chrono::seconds(2)}) {
    hold_session(jwt_expiring_in(left));
    const auto refresh = state.settings.snapshot().refresh_token;
    EXPECT_EQ(answer(list_friends(app, state)).rfind("error", 0), std::string::npos);
    const auto token = state.session_token.snapshot();
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(server.requests().front().target, "/v2/account/session/refresh");
    EXPECT_EQ(bearers("/v2/rpc/list_friends"), std::vector<std::string>{"Bearer " + token});
    // Stored as a sign-in stores it: the new refresh token in the file too.
    EXPECT_NE(state.settings.snapshot().refresh_token, refresh);
    EXPECT_EQ(stored_refresh_token(), state.settings.snapshot().refresh_token);
  }
  // A token far from its expiry, or one without a readable expiry, is sent as it is.
  for (auto token : {jwt_expiring_in(std::chrono::hours(1)), std::string("x.e30.y"), std::string("kein-jwt")}) {
    hold_session(token);
    (void)answer(list_friends(app, state));
    EXPECT_EQ(bearers("/v2/rpc/list_friends").at(0), "Bearer " + token);
  }
}

TEST_F(Renewal, RefusedTokenIsRenewedAndTheRequestSentOnceMore) {
  struct Case {
    std::string rpc;
    std::function<std::string()> command;
    std::string user_id;
  } cases[] = {
      {"list_friends", [&] { return answer(list_friends(app, state)); }, test::demo_player().user_id},
      {"coop_resolve_code", [&] { return answer(coop_resolve_code(app, state, "ZZZZZZ")); },
       test::demo_player().user_id},
      {"admin_list_security_events", [&] { return answer(admin_list_security_events(app, state)); },
       test::demo_admin().user_id},
  };
  for (const auto& c : cases) {
    hold_session("abgelaufen", server.issue_session(c.user_id).second);
    auto answered = c.command();
    EXPECT_NE(answered, "error: Auth token invalid") << c.rpc;
    EXPECT_EQ(refreshes(), 1u) << c.rpc;
    EXPECT_EQ(bearers("/v2/rpc/" + c.rpc),
              (std::vector<std::string>{"Bearer abgelaufen", "Bearer " + state.session_token.snapshot()}))
        << c.rpc;
  }
}

TEST_F(Renewal, RefusedRenewalSignsOut) {
  hold_session("abgelaufen", "widerrufen");
  EXPECT_EQ(answer(list_friends(app, state)), "error: Nicht angemeldet.");
  EXPECT_EQ(state.session_token.snapshot(), "");
  EXPECT_EQ(state.session_user_id.snapshot(), "");
  EXPECT_EQ(stored_refresh_token(), "");
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "coop://ws-status");

  // The page's next profile refresh then draws the signed-out view.
  hold_session("abgelaufen", "widerrufen");
  auto view = run(refresh_profile(app, state));
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->logged_in);
}

TEST_F(Renewal, RenewalWithoutAnswerKeepsEverything) {
  for (auto reply : {CannedReply{.drop_connection = true}, test::nakama_error(503, "Wartung", 14)}) {
    hold_session("abgelaufen");
    const auto refresh = state.settings.snapshot().refresh_token;
    server.set_reply("POST", "/v2/account/session/refresh", reply);
    EXPECT_EQ(answer(list_friends(app, state)), "error: Auth token invalid");
    EXPECT_EQ(state.session_token.snapshot(), "abgelaufen");
    EXPECT_EQ(state.settings.snapshot().refresh_token, refresh);
    EXPECT_TRUE(app.events().empty());
    server.clear_replies();
  }
}

TEST_F(Renewal, CommandsThatFindTheTokenSpentTogetherShareOneRenewal) {
  hold_session(jwt_expiring_in(std::chrono::seconds(-1)));
  // Hold the refresh long enough for every command to find it under way.
  server.set_reply("POST", "/v2/account/session/refresh",
                   CannedReply{.status = 200,
                               .body = json::ObjectBuilder()
                                           .set("token", session())
                                           .set("refresh_token", "neu")
                                           .dump(),
                               .delay = std::chrono::milliseconds(300)});
  std::vector<std::future<Result<std::vector<server::FriendView>>>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(std::async(std::launch::async, [&] { return run(list_friends(app, state)); }));
  }
  for (auto& a : answers) EXPECT_TRUE(a.get());
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(server.requests_to("/v2/rpc/list_friends").size(), 4u);
}

// Against the server's own expiry: its clock runs ahead, so the launcher still
// takes the token for live and learns otherwise from the 401.
TEST_F(Renewal, SessionOutlivesItsTokenUntilTheRefreshTokenExpires) {
  server.set_token_lifetimes(std::chrono::seconds(60), std::chrono::seconds(3600));
  const auto [token, refresh] = server.issue_session(test::demo_admin().user_id);
  hold_session(token, refresh);
  server.advance_clock(std::chrono::seconds(61));
  EXPECT_EQ(answer(list_friends(app, state)).rfind("error", 0), std::string::npos);
  EXPECT_NE(answer(coop_resolve_code(app, state, "ZZZZZZ")), "error: Auth token invalid");
  EXPECT_EQ(answer(admin_list_security_events(app, state)).rfind("error", 0), std::string::npos);
  EXPECT_EQ(refreshes(), 1u);

  server.advance_clock(std::chrono::seconds(3700));
  EXPECT_EQ(answer(list_friends(app, state)), "error: Nicht angemeldet.");
  auto view = run(refresh_profile(app, state));
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->logged_in);
  EXPECT_EQ(stored_refresh_token(), "");
}

realtime::RealtimeTiming quick_reconnects(std::chrono::milliseconds connect_timeout = std::chrono::seconds(10)) {
  return {.connect_timeout = connect_timeout, .pause = [](std::chrono::seconds) -> boost::asio::awaitable<void> {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(1));
            co_await timer.async_wait(boost::asio::use_awaitable);
          }};
}

std::size_t disconnects(const std::vector<test::EmittedEvent>& events) {
  return static_cast<std::size_t>(std::ranges::count_if(
      events, [](const test::EmittedEvent& e) { return e.payload.starts_with(R"({"connected":false)"); }));
}

TEST_F(Renewal, RealtimeConnectionComesBackWithARenewedToken) {
  test::FakeRealtime realtime(server);
  const auto [token, refresh] = server.issue_session(test::demo_player().user_id);
  hold_session(token, refresh);
  auto task = app.runtime().spawn_abortable(
      realtime::realtime_task(app, server.url(), "", quick_reconnects(), {.tokens = session_token_source(app, state)}));
  EXPECT_TRUE(realtime.wait_until([&] { return realtime.connections() == 1; }));
  // The token expires on the server while connected; the next attempt is
  // refused, renews the session and tries again at once.
  server.advance_clock(std::chrono::seconds(3601));
  realtime.drop();
  EXPECT_TRUE(realtime.wait_until([&] { return realtime.connections() == 2; }));
  task->abort();
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_NE(state.session_token.snapshot(), token);
  EXPECT_EQ(disconnects(app.events()), 1u);  // only the drop: the refusal cost no pause
}

// A server that takes connections and answers nothing: each attempt ends
// after the socket's connect time-out, never held up by a renewal that would
// wait out the requests' stall limit.
TEST_F(Renewal, AFrozenServerKeepsTheRealtimeAttemptsToTheirPace) {
  test::FakeRealtime realtime(server);
  realtime.set_mode(test::UpgradeMode::stall);
  hold_session(jwt_expiring_in(std::chrono::seconds(-60)));  // spent by its own expiry
  // A renewal would wait out the answer (the stall limit lies beyond it).
  server.set_reply("POST", "/v2/account/session/refresh", CannedReply{.delay = std::chrono::seconds(30)});
  const http::WaitLimits previous = http::set_wait_limits({.stall = std::chrono::hours(1)});
  auto task = app.runtime().spawn_abortable(realtime::realtime_task(
      app, server.url(), "", quick_reconnects(std::chrono::milliseconds(200)), {.tokens = session_token_source(app, state)}));
  EXPECT_TRUE(app.wait_for_events([](const auto& events) { return disconnects(events) >= 3; }));
  task->abort();
  http::set_wait_limits(previous);
  EXPECT_EQ(refreshes(), 0u);
}

}  // namespace
}  // namespace vb::commands
