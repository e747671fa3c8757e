/*
 * Runs the realtime connection loop. open_socket takes a token and connects, retrying once at once
 * on a 401 with the refused token handed back to the source. A connection that stands is reported,
 * announces the launcher status, and serves incoming text, following friends alongside when there
 * are any. When it ends or the attempt fails, Backoff sets the pause, the loss is reported and the
 * loop tries again; cancellation is checked before each emit.
 */
#include "realtime/realtime_task.hpp"

#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/json/write.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "realtime/backoff.hpp"
#include "realtime/realtime_text.hpp"
#include "realtime/realtime_url.hpp"
#include "realtime/ws_client.hpp"
#include "realtime/ws_connection.hpp"

namespace vb::realtime {
namespace {

namespace asio = boost::asio;

// The upgrade status that marks the token as refused.
constexpr int kUnauthorized = 401;

asio::awaitable<void> sleep_for(std::chrono::seconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// An aborted task may still run up to its next wait; it must not be heard
// from any more.
bool aborted(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

void report(AppHandle& app, bool connected, const std::string& server_url) {
  app.emit(kWsStatusEvent, json::to_json(WsStatus{.connected = connected, .server_url = server_url}));
}

std::string announcement() {
  return json::ObjectBuilder().set("status_update", json::ObjectBuilder().set("status", kLauncherStatus)).dump();
}

// One connection attempt with the session's token. A refused token is
// renewed and tried once more, at once; nothing (a null connection) when
// there is no token or the attempt failed.
asio::awaitable<std::unique_ptr<WsConnection>> open_socket(const std::string& server_url, std::string& token,
                                                           const TokenSource& tokens, const ConnectLimits& limits) {
  std::string refused;
  for (int tries = 0; tries < 2; ++tries) {
    // Hands over the token refused on the previous try and clears it; the first try hands over an
    // empty one.
    if (tokens) token = co_await tokens(std::exchange(refused, {}));
    if (text::is_blank(token)) co_return nullptr;
    auto connection = co_await connect_ws(realtime_url(server_url, token), limits);
    if (connection) co_return std::move(*connection);
    // Without a TokenSource no other token can be had, and any other failure is left to the
    // backoff.
    if (!tokens || connection.error().status != kUnauthorized) co_return nullptr;
    refused = token;
  }
  co_return nullptr;
}

}  // namespace

asio::awaitable<void> realtime_task(AppHandle& app, std::string server_url, std::string token, RealtimeTiming timing,
                                    SessionFeed session) {
  using namespace asio::experimental::awaitable_operators;
  const ConnectLimits limits{.timeout = timing.connect_timeout};
  if (!timing.pause) timing.pause = sleep_for;
  Backoff backoff;
  for (;;) {
    if (auto connection = co_await open_socket(server_url, token, session.tokens, limits)) {
      // Taken before anything is sent, so the Backoff measures how long the connection stood.
      const auto opened = std::chrono::steady_clock::now();
      // The connection may have completed after an abort; nothing may be emitted then.
      if (aborted(co_await asio::this_coro::cancellation_state)) co_return;
      report(app, true, server_url);
      const std::string status = announcement();
      co_await connection->send_text(status);  // a lost announcement changes nothing
      WsConnection::TextHandler on_text = [&app, own = session.user_id](std::string_view text) {
        handle_realtime_text(app, text, own);
      };
      if (session.friends) {
        // Not awaited; a refreshed list reaches follow_friends through FriendIds.
        if (session.refresh_friends) session.refresh_friends();
        // Whichever ends first ends the connection.
        co_await (connection->serve(timing.keep_alive, std::move(on_text)) ||
                  follow_friends(*connection, *session.friends));
      } else {
        co_await connection->serve(timing.keep_alive, std::move(on_text));
      }
      // Reset before the pause so the socket is not held while waiting.
      connection.reset();  // dropped without a close frame
      // E.g. a connection lost after 10 s keeps the grown pause; one that stood 60 s or more
      // resets it to 2 s.
      backoff.connection_ended(std::chrono::steady_clock::now() - opened);
    }
    if (aborted(co_await asio::this_coro::cancellation_state)) co_return;
    report(app, false, server_url);
    co_await timing.pause(backoff.next_pause());
  }
}

std::shared_ptr<TaskHandle> spawn_realtime_task(AppHandle& app, std::string server_url, std::string token,
                                                SessionFeed session) {
  // Default RealtimeTiming leaves pause empty, so the task waits on a steady timer.
  return app.runtime().spawn_abortable(
      realtime_task(app, std::move(server_url), std::move(token), RealtimeTiming{}, std::move(session)));
}

}  // namespace vb::realtime
