// The realtime connection task: one WebSocket to the game server's "/ws"
// while the player is signed in, reporting its state and forwarding pushed
// notifications and presence changes to the page.
//
// Aborting (`TaskHandle::abort`, any thread) posts to the task's strand and
// cancels the operation it waits on; every later wait throws, and the task
// checks its cancellation before each event, so an aborted task emits
// nothing, sends no close frame and drops its socket with its frame. The
// name look-up (getaddrinfo) cannot be cancelled: a task aborted there ends
// when it returns.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/app_handle.hpp"
#include "base/task_handle.hpp"
#include "realtime/friend_follows.hpp"

namespace vb::realtime {

// The status text the launcher announces on every new connection.
inline constexpr const char* kLauncherStatus = "Im Launcher";

// The task's clock. Tests shorten it; the launcher uses the defaults.
struct RealtimeTiming {
  // A keep-alive ping goes out this long after the connection was made and
  // then at this interval; a ping that nothing at all followed by the next one
  // ends the connection (so a server that stopped answering is given up
  // within two intervals).
  std::chrono::milliseconds keep_alive{25'000};
  // For reaching the server: TCP connection, TLS and the upgrade together.
  std::chrono::milliseconds connect_timeout{10'000};
  // The wait between attempts, as Backoff gives them. Empty: a timer.
  std::function<boost::asio::awaitable<void>(std::chrono::seconds)> pause;
};

// Where the task takes the session token for a connection attempt.
// `refused` is the token the server has just refused (the upgrade answered
// 401), else empty. The launcher's source answers the session's current
// token, renewing the session first only when that token is the refused
// one, so that an attempt never waits on a renewal unless the server has
// answered; an empty answer means there is no session to connect with.
using TokenSource = std::function<boost::asio::awaitable<std::string>(std::string refused)>;

// What the task knows of the signed-in session besides the server address.
struct SessionFeed {
  // Empty: every attempt uses the token the task was started with.
  TokenSource tokens;
  // The player's own user id: its presence is not a friend's.
  std::string user_id;
  // Whose presence each connection follows; null: nobody's.
  std::shared_ptr<FriendIds> friends;
  // Called once each connection stands, without waiting on it: brings
  // `friends` up to date from the server.
  std::function<void()> refresh_friends;
};

// The task body: connects, reports "coop://ws-status" (connected true, then
// false when the attempt fails or the connection is lost), announces the
// status, follows the friends, keeps the connection alive and hands every
// text message to handle_realtime_text; then pauses (Backoff) and tries
// again, for as long as it runs. A token the server refuses is renewed and
// tried once more at once. It ends only when cancelled; after that it emits
// nothing more and sends no close frame. Run it on a strand
// (Runtime::spawn_abortable).
boost::asio::awaitable<void> realtime_task(AppHandle& app, std::string server_url, std::string token,
                                           RealtimeTiming timing = {}, SessionFeed session = {});

// Spawns the task with the launcher's timing on the application's runtime
// (on a strand of its own) and answers its abortable handle.
std::shared_ptr<TaskHandle> spawn_realtime_task(AppHandle& app, std::string server_url, std::string token,
                                                SessionFeed session = {});

}  // namespace vb::realtime
