// The realtime endpoint "/ws" of the fake game server: it takes websocket
// upgrades whose `token` is a live session of the server (refusing others
// with 401 and a plain-text body, as the real server does), records what the
// launcher sends (text messages, pings, pongs), and pushes what the test asks
// for (text and binary messages, notifications, presence, pings, a close or
// a dropped connection). It can also refuse upgrades, hang up or stall
// before answering them, and accept without ever reading again.
//
// Presence as the real server keeps it: each session follows its own user
// and whom it asks for with {"cid":…,"status_follow":{"user_ids":[…]}}
// (answered {"cid":…,"status":{"presences":[…]}} with those online now),
// nobody else: not even the player's friends. A session opened with
// status=true shows its user: every follower, itself included, gets a
// status presence join when it opens, a leave when it closes, and a leave
// and a join in one event after each "status_update". A user's open
// connections make them `online` in the friends list. Heartbeats
// ({"ping":{}}) are answered with a pong.
//
// Keep-alive as the real server's defaults: a ping once the client has been
// quiet for 15 s, and the connection dropped once it has been quiet for
// 25 s (a message or a pong from the client counts, its pings do not).
//
// Everything runs on the fake server's own thread; the methods may be called
// from any thread. Pushes go to every open connection.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_game_server.hpp"

namespace vb::test {

// How the endpoint treats the upgrades that come next.
enum class UpgradeMode {
  accept,   // token checked, then the websocket is served
  refuse,   // answered 503 without a websocket
  hang_up,  // the connection closed once the upgrade request has arrived
  stall,    // the request read and never answered
  mute,     // accepted, then nothing is read again (pings go unanswered)
};

// The server's keep-alive of each accepted connection.
struct KeepAlive {
  std::chrono::milliseconds ping_period{15'000};
  std::chrono::milliseconds pong_wait{25'000};
};

class FakeRealtime {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes over the server's "/ws" for as long as it lives.
  explicit FakeRealtime(FakeGameServer& server);
  ~FakeRealtime();
  FakeRealtime(const FakeRealtime&) = delete;
  FakeRealtime& operator=(const FakeRealtime&) = delete;

  void set_mode(UpgradeMode mode);
  // For the connections accepted from now on.
  void set_keep_alive(KeepAlive limits);
  // Whether status presence events are sent (on by default); a test that
  // counts every message the launcher gets may do without them.
  void set_presence(bool on);

  // Called on the server's thread with the user id of each websocket that
  // was accepted.
  void on_connect(std::function<void(const std::string& user_id)> callback);

  // Websockets accepted so far; the times they were accepted.
  std::size_t connections() const;
  std::vector<Clock::time_point> connection_times() const;
  std::size_t open_connections() const;
  // Keep-alive pings sent, and connections dropped for their silence.
  std::size_t pings_sent() const;
  std::size_t silent_drops() const;
  // Close messages received from the launcher.
  std::size_t close_frames() const;
  // Upgrades held unanswered (UpgradeMode::stall) that the launcher has not
  // closed yet.
  std::size_t stalled_upgrades() const;
  // Text messages received from the launcher, over all connections, in order.
  std::vector<std::string> texts() const;
  // Payloads of the pongs received, and when each ping arrived.
  std::vector<std::string> pongs() const;
  std::vector<Clock::time_point> ping_times() const;

  // Waits until `done` holds (checked whenever something happens, and every
  // 10 ms); false when it still does not after `timeout`.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  void send_text(std::string text);
  void send_text_to(const std::string& user_id, std::string text);
  void send_binary(std::string bytes);
  void ping(std::string payload);
  void close();  // a close message, then the connection ends
  void drop();   // the connection closed without any websocket message

  struct State;

 private:
  friend void push_invitation_after_connect(FakeRealtime& realtime, std::chrono::milliseconds delay);

  FakeGameServer& server_;
  std::shared_ptr<State> state_;
};

// What the server pushes: {"notifications":{"notifications":[...]}} with each
// notification as the server sends it, and a presence event with `joins`
// and `leaves` user entries.
std::string notifications_message(const std::vector<FakeNotification>& notifications);
std::string presence_message(std::size_t joins, std::size_t leaves);

// The standalone server's demonstration: `delay` after the first websocket
// of a user opens, a co-op invitation from the demo friend is stored for
// that user (once per account); the server's notification listener pushes
// it like any other.
void push_invitation_after_connect(FakeRealtime& realtime, std::chrono::milliseconds delay);

}  // namespace vb::test
