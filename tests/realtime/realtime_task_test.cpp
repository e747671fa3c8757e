#include "realtime/realtime_task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "realtime/ws_client.hpp"
#include "support/fake_game_server.hpp"
#include "support/fake_realtime.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"
#include "support/tls_front.hpp"

namespace vb::realtime {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
using test::EmittedEvent;
using test::FakeNotification;
using test::UpgradeMode;
using Events = std::vector<EmittedEvent>;

// The pauses between attempts, recorded instead of waited out. From the
// `hold_from`th pause on, the task stays in its pause until it is aborted, so
// that no further attempt reaches the server after the test has moved on.
class PauseLog {
 public:
  explicit PauseLog(std::size_t hold_from = SIZE_MAX) : hold_from_(hold_from) {}

  std::function<asio::awaitable<void>(std::chrono::seconds)> seam() {
    return [this](std::chrono::seconds pause) { return record(pause); };
  }

  std::vector<int> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  bool wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return asked_.size() >= count; });
  }

 private:
  asio::awaitable<void> record(std::chrono::seconds pause) {
    bool hold = false;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(static_cast<int>(pause.count()));
      hold = asked_.size() >= hold_from_;
    }
    changed_.notify_all();
    asio::steady_timer timer(co_await asio::this_coro::executor, hold ? std::chrono::milliseconds(1h) : 1ms);
    co_await timer.async_wait(asio::use_awaitable);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int> asked_;
  const std::size_t hold_from_;
};

EmittedEvent status(bool connected, const std::string& server_url) {
  return {"coop://ws-status", std::string(R"({"connected":)") + (connected ? "true" : "false") +
                                  R"(,"server_url":")" + server_url + "\"}"};
}

std::size_t count_of(const Events& events, const EmittedEvent& wanted) {
  return static_cast<std::size_t>(std::ranges::count(events, wanted));
}

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

FakeNotification notification(std::string id, int code) {
  return FakeNotification{.id = std::move(id), .code = code, .subject = "Betreff", .content = R"({"world_name":"Hain"})"};
}

class RealtimeTaskTest : public ::testing::Test {
 protected:
  RealtimeTaskTest() {
    server.add_user(test::demo_player());
    token = server.issue_session(test::demo_player().user_id).first;
    // These tests count the launcher's events one by one; the server's own
    // presence events (its join, the status update's leave and join) would
    // come between them.
    realtime.set_presence(false);
  }
  ~RealtimeTaskTest() override {
    for (auto& task : tasks) task->abort();
  }

  RealtimeTiming timing(std::chrono::milliseconds keep_alive = 25s, std::chrono::milliseconds connect_timeout = 10s,
                        PauseLog* log = nullptr) {
    return RealtimeTiming{.keep_alive = keep_alive, .connect_timeout = connect_timeout,
                          .pause = (log ? *log : pauses).seam()};
  }

  TaskHandle& start(std::string server_url, RealtimeTiming t, std::string session = {}, SessionFeed feed = {}) {
    if (session.empty()) session = token;
    tasks.push_back(app.runtime().spawn_abortable(
        realtime_task(app, std::move(server_url), session, std::move(t), std::move(feed))));
    return *tasks.back();
  }

  bool wait_for_events(std::function<bool(const Events&)> done) { return app.wait_for_events(done); }
  bool wait_for_event_count(std::size_t count) {
    return app.wait_for_events([&](const Events& e) { return e.size() >= count; });
  }

  // Declared in this order so that the tasks stop first and the server last.
  test::FakeGameServer server;
  test::FakeRealtime realtime{server};
  std::list<PauseLog> more_pauses;
  PauseLog pauses;
  test::RecordingApp app;
  std::vector<std::shared_ptr<TaskHandle>> tasks;
  std::string token;
};

TEST_F(RealtimeTaskTest, ConnectsAnnouncesAndForwardsWhatTheServerPushes) {
  start(server.url() + "/", timing());
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 1; }));
  EXPECT_EQ(realtime.texts()[0], R"({"status_update":{"status":"Im Launcher"}})");
  const auto upgrades = server.requests_to("/ws");
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].query, "lang=en&status=true&format=json&token=" + token);
  ASSERT_TRUE(wait_for_event_count(1));
  EXPECT_EQ(app.events()[0], status(true, server.url() + "/"));  // the address as given

  // Binary messages, text that is not JSON and other shapes change nothing.
  realtime.send_binary(std::string("\x00\xff", 2));
  realtime.send_text("kein JSON");
  realtime.send_text(R"({"channel_message":{}})");
  realtime.send_text(test::notifications_message({notification("n-1", 101), notification("n-2", 7)}));
  realtime.send_text(test::presence_message(2, 0));
  realtime.ping("xyz");
  ASSERT_TRUE(realtime.wait_until([&] { return !realtime.pongs().empty(); }));
  EXPECT_EQ(realtime.pongs(), std::vector<std::string>{"xyz"});
  // Messages are handled in order, so the two events came before the pong.
  const Events events = app.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].name, "coop://notification");
  EXPECT_NE(events[1].payload.find(R"("id":"n-1","code":101,)"), std::string::npos) << events[1].payload;
  EXPECT_NE(events[1].payload.find(R"("world_name":"Hain")"), std::string::npos) << events[1].payload;
  EXPECT_EQ(events[2], (EmittedEvent{"coop://presence", R"({"joins":2,"leaves":0})"}));
  EXPECT_EQ(realtime.connections(), 1u);

  // A close from the server: disconnected, a 2-second pause, a new connection.
  realtime.close();
  ASSERT_TRUE(wait_for_event_count(5));
  EXPECT_EQ(app.events()[3], status(false, server.url() + "/"));
  EXPECT_EQ(app.events()[4], status(true, server.url() + "/"));
  EXPECT_EQ(pauses.asked(), std::vector<int>{2});
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 2; }));
  EXPECT_EQ(realtime.connections(), 2u);
}

TEST_F(RealtimeTaskTest, KeepAlivePingsStartOnePeriodAfterTheConnection) {
  // A period long enough that a pong delayed by a busy machine still comes
  // within it; otherwise the launcher would rightly give the server up.
  start(server.url(), timing(1s));
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.ping_times().size() >= 2; }));
  const auto connected = realtime.connection_times().at(0);
  const auto pings = realtime.ping_times();
  // The server notes the connection a moment after the launcher has it.
  EXPECT_GE(pings[0] - connected, 700ms);
  EXPECT_GE(pings[1] - connected, 1700ms);
  EXPECT_EQ(realtime.connections(), 1u);  // answered pings keep the connection
  EXPECT_EQ(app.events(), Events{status(true, server.url())});
}

// The server pings a client that has gone quiet and drops one that stays
// silent; the launcher's connection answers and stays.
TEST_F(RealtimeTaskTest, TheServersKeepAliveDropsOnlyASilentClient) {
  realtime.set_keep_alive({.ping_period = 100ms, .pong_wait = 2s});
  start(server.url(), timing());
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.pings_sent() >= 40; }, 30s));
  EXPECT_EQ(realtime.silent_drops(), 0u);
  EXPECT_EQ(realtime.connections(), 1u);

  // A client that never reads never answers a ping.
  asio::io_context io;
  beast::websocket::stream<asio::ip::tcp::socket> silent(io);
  silent.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
  silent.handshake("127.0.0.1", "/ws?status=true&token=" + token);
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.silent_drops() == 1; }, 30s));
  EXPECT_EQ(realtime.connections(), 2u);
  EXPECT_TRUE(realtime.wait_until([&] { return realtime.open_connections() == 1; }));
  EXPECT_EQ(app.events(), Events{status(true, server.url())});
}

TEST_F(RealtimeTaskTest, AServerThatStopsAnsweringIsGivenUp) {
  realtime.set_mode(UpgradeMode::mute);
  start(server.url(), timing(200ms));
  ASSERT_TRUE(wait_for_event_count(3));
  EXPECT_EQ(app.events()[0], status(true, server.url()));
  EXPECT_EQ(app.events()[1], status(false, server.url()));
  EXPECT_EQ(app.events()[2], status(true, server.url()));
  EXPECT_EQ(pauses.asked().at(0), 2);
}

TEST_F(RealtimeTaskTest, FailedAttemptsBackOffTo15Seconds) {
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port());
  start(unreachable, timing());
  ASSERT_TRUE(pauses.wait_for(7));
  const auto asked = pauses.asked();
  EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 7), (std::vector<int>{2, 4, 8, 15, 15, 15, 15}));
  const Events events = app.events();
  EXPECT_GE(events.size(), 7u);
  EXPECT_EQ(count_of(events, status(false, unreachable)), events.size());
}

// Each way an attempt can fail leaves only the disconnected state and the
// growing pause.
TEST_F(RealtimeTaskTest, EveryKindOfFailedAttemptKeepsTheBackOff) {
  struct Case {
    const char* what;
    UpgradeMode mode;
    std::string server_url;
    std::string session;
  };
  const Case cases[] = {
      {"refused upgrade", UpgradeMode::refuse, server.url(), token},
      {"hang-up in the handshake", UpgradeMode::hang_up, server.url(), token},
      {"handshake never answered", UpgradeMode::stall, server.url(), token},
      {"session not accepted", UpgradeMode::accept, server.url(), "not-a-session"},
      {"unreadable address", UpgradeMode::accept, "http://[bad", token},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    realtime.set_mode(c.mode);
    app.clear();
    PauseLog& log = more_pauses.emplace_back(3);
    TaskHandle& task = start(c.server_url, timing(25s, 200ms, &log), c.session);
    ASSERT_TRUE(log.wait_for(3));
    task.abort();
    const auto asked = log.asked();
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 3), (std::vector<int>{2, 4, 8}));
    EXPECT_EQ(count_of(app.events(), status(true, c.server_url)), 0u);
  }
  EXPECT_EQ(realtime.connections(), 0u);
}

TEST_F(RealtimeTaskTest, AnOversizedMessageEndsOnlyThatConnection) {
  start(server.url(), timing());
  // Pushes go to the connections the server has taken in: wait for the announcement.
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 1; }));
  std::string oversized = test::notifications_message({notification("n-big", 101)});
  oversized.append(1024 * 1024, ' ');
  realtime.send_text(oversized);
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 2; }));
  ASSERT_TRUE(wait_for_event_count(3));
  EXPECT_EQ(app.events(), (Events{status(true, server.url()), status(false, server.url()), status(true, server.url())}));
  EXPECT_EQ(pauses.asked(), std::vector<int>{2});
  // The new connection works as before.
  realtime.send_text(test::notifications_message({notification("n-small", 102)}));
  ASSERT_TRUE(wait_for_event_count(4));
  EXPECT_EQ(app.events()[3].name, "coop://notification");
}

// A server that takes the socket and then sends what the launcher refuses
// is not asked again every 2 seconds.
TEST_F(RealtimeTaskTest, ConnectionsRefusedSoonAfterTheyOpenedKeepTheBackOff) {
  struct Case {
    const char* what;
    std::string text;
  };
  std::string oversized = test::notifications_message({notification("n-big", 101)});
  oversized.append(1024 * 1024, ' ');
  const Case cases[] = {{"a message beyond the size limit", oversized}, {"text that is not UTF-8", "{\"a\":\"\xff\xfe\"}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.clear();
    realtime.on_connect([&](const std::string&) { realtime.send_text(c.text); });
    PauseLog& log = more_pauses.emplace_back(4);
    TaskHandle& task = start(server.url(), timing(25s, 10s, &log));
    ASSERT_TRUE(log.wait_for(4));
    task.abort();
    EXPECT_EQ(log.asked(), (std::vector<int>{2, 4, 8, 15}));
    EXPECT_EQ(count_of(app.events(), status(true, server.url())), 4u);
  }
  realtime.on_connect({});
}

TEST_F(RealtimeTaskTest, FriendsAreFollowedOnEveryConnectionAndAsTheyChange) {
  realtime.set_presence(true);
  const std::string me = test::demo_player().user_id;
  const test::FakeUser& buddy = test::demo_friend();
  const test::FakeUser& other = test::demo_admin();
  server.add_user(buddy);
  server.add_user(other);
  const auto sent = [&](std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& text : realtime.texts()) {
      if (text.find(kind) != std::string::npos) out.push_back(text);
    }
    return out;
  };
  const auto presence_events = [](const Events& events) {
    Events out;
    for (const auto& e : events) {
      if (e.name == "coop://presence") out.push_back(e);
    }
    return out;
  };
  auto friends = std::make_shared<FriendIds>();
  start(server.url(), timing(), token, SessionFeed{.user_id = me, .friends = friends});
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 1; }));
  EXPECT_TRUE(sent("status_follow").empty());  // nobody to follow yet

  // A friend not followed comes online: the server says nothing of it. (What
  // it queued for the player before the marker would arrive before it.)
  test::RecordingApp buddy_app;
  PauseLog& buddy_pauses = more_pauses.emplace_back(1);
  auto buddy_task = buddy_app.runtime().spawn_abortable(realtime_task(
      buddy_app, server.url(), server.issue_session(buddy.user_id).first, timing(25s, 10s, &buddy_pauses)));
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 2; }));
  realtime.send_text_to(me, test::notifications_message({notification("marker", 101)}));
  ASSERT_TRUE(wait_for_event_count(2));
  EXPECT_EQ(app.events()[1].name, "coop://notification");

  // Followed, the friend going offline is told; the player's own join and
  // status update never were.
  friends->set({buddy.user_id, "", buddy.user_id});
  ASSERT_TRUE(realtime.wait_until([&] { return sent("status_follow").size() == 1; }));
  EXPECT_EQ(sent("status_follow")[0], R"({"cid":"1","status_follow":{"user_ids":[")" + buddy.user_id + R"("]}})");
  buddy_task->abort();
  ASSERT_TRUE(wait_for_events([&](const Events& events) { return !presence_events(events).empty(); }));
  EXPECT_EQ(presence_events(app.events()), (Events{{"coop://presence", R"({"joins":0,"leaves":1})"}}));

  // A new connection follows them again.
  realtime.close();
  ASSERT_TRUE(realtime.wait_until([&] { return sent("status_follow").size() == 2; }));
  EXPECT_EQ(sent("status_follow")[1], sent("status_follow")[0]);

  // Changes: only the added are followed, the removed unfollowed.
  friends->set({other.user_id, buddy.user_id});
  ASSERT_TRUE(realtime.wait_until([&] { return sent("status_follow").size() == 3; }));
  EXPECT_EQ(sent("status_follow")[2], R"({"cid":"2","status_follow":{"user_ids":[")" + other.user_id + R"("]}})");
  friends->set({other.user_id});
  ASSERT_TRUE(realtime.wait_until([&] { return sent("status_unfollow").size() == 1; }));
  EXPECT_EQ(sent("status_unfollow")[0], R"({"cid":"3","status_unfollow":{"user_ids":[")" + buddy.user_id + R"("]}})");
  EXPECT_EQ(realtime.connections(), 3u);
  EXPECT_EQ(presence_events(app.events()).size(), 1u);
}

TEST_F(RealtimeTaskTest, AbortWhileConnectedDropsTheSocketQuietly) {
  TaskHandle& task = start(server.url(), timing());
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 1; }));
  realtime.send_text(test::notifications_message({notification("n-1", 101)}));
  realtime.ping("before");
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.pongs().size() == 1; }));
  const Events before = app.events();

  task.abort();
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.open_connections() == 0; }));
  // Whatever still arrives, the aborted task says nothing more.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(realtime.close_frames(), 0u);
  EXPECT_EQ(app.events(), before);
  EXPECT_TRUE(pauses.asked().empty());
  EXPECT_EQ(realtime.connections(), 1u);
}

TEST_F(RealtimeTaskTest, AbortWhileConnectingEndsTheAttemptAtOnce) {
  realtime.set_mode(UpgradeMode::stall);
  TaskHandle& task = start(server.url(), timing(25s, 60s));
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.stalled_upgrades() == 1; }));
  task.abort();
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.stalled_upgrades() == 0; }, 5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(pauses.asked().empty());
}

TEST_F(RealtimeTaskTest, WssTrustsTheConfiguredAuthorityAndChecksTheServerName) {
  test::TempDir folder;
  auto certificates = test::make_test_certificates(folder.path().string());
  ASSERT_TRUE(certificates) << certificates.error();
  test::TlsFront front(server.port(), certificates->server);
  const std::string port = std::to_string(front.port());
  struct Case {
    const char* what;
    std::string server_url;
    bool trust_test_authority;
    bool connects;
  };
  const Case cases[] = {
      {"trusted, name in the certificate", "https://localhost:" + port, true, true},
      // "127.1" reaches 127.0.0.1 but is not a name the certificate carries.
      {"trusted, other name", "https://127.1:" + port, true, false},
      {"system authorities only", "https://localhost:" + port, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv trust("SSL_CERT_FILE", c.trust_test_authority ? certificates->ca_file.c_str() : nullptr);
    app.clear();
    const std::size_t connections = realtime.connections();
    PauseLog& log = more_pauses.emplace_back();
    TaskHandle& task = start(c.server_url, timing(25s, 10s, &log));
    if (c.connects) {
      ASSERT_TRUE(wait_for_event_count(1));
      EXPECT_EQ(app.events()[0], status(true, c.server_url));
      ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 1; }));
    } else {
      ASSERT_TRUE(log.wait_for(1));
      EXPECT_EQ(app.events().at(0), status(false, c.server_url));
      EXPECT_EQ(realtime.connections(), connections);
    }
    task.abort();
  }
}

// start_ws_client with the launcher's own task.
TEST_F(RealtimeTaskTest, AStartReplacesTheRunningTaskAndAStopEndsIt) {
  WsTaskSlot slot;
  const std::string other = server.issue_session(test::demo_player().user_id).first;
  start_ws_client(slot, app, server.url(), token);
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.texts().size() == 1; }));
  start_ws_client(slot, app, server.url(), other);
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.connections() == 2 && realtime.open_connections() == 1; }));
  ASSERT_TRUE(wait_for_event_count(2));
  EXPECT_TRUE(server.requests_to("/ws").back().query.ends_with("token=" + other));
  // The replaced task reported nothing; the new one its own connection.
  EXPECT_EQ(app.events(), (Events{status(true, server.url()), status(true, server.url())}));

  // Starts from two threads at once leave one task.
  auto starts = [&] {
    for (int i = 0; i < 10; ++i) start_ws_client(slot, app, server.url(), token);
  };
  std::thread first(starts), second(starts);
  first.join();
  second.join();
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.open_connections() == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(realtime.open_connections(), 1u);

  app.clear();
  stop_ws_client(slot, app, server.url());
  ASSERT_TRUE(realtime.wait_until([&] { return realtime.open_connections() == 0; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app.events(), Events{status(false, server.url())});
  EXPECT_EQ(realtime.close_frames(), 0u);
}

}  // namespace
}  // namespace vb::realtime
