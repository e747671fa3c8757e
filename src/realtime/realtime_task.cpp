#include "realtime/realtime_task.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/json/write.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "realtime/realtime_text.hpp"
#include "realtime/realtime_url.hpp"
#include "realtime/ws_client.hpp"
#include "realtime/ws_connection.hpp"

namespace vb::realtime {
namespace {

namespace asio = boost::asio;

constexpr int kFirstPause = 2;  // seconds
constexpr int kLongestPause = 15;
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

}  // namespace

asio::awaitable<void> realtime_task(AppHandle& app, std::string server_url, std::string token, RealtimeTiming timing,
                                    TokenSource tokens) {
  const ConnectLimits limits{.timeout = timing.connect_timeout};
  if (!timing.pause) timing.pause = sleep_for;
  int pause = kFirstPause;
  std::string refused;
  for (;;) {
    if (tokens) token = co_await tokens(std::exchange(refused, {}));
    if (!text::is_blank(token)) {
      auto connection = co_await connect_ws(realtime_url(server_url, token), limits);
      if (connection) {
        pause = kFirstPause;
        if (aborted(co_await asio::this_coro::cancellation_state)) co_return;
        report(app, true, server_url);
        const std::string status = announcement();
        co_await (*connection)->send_text(status);  // a lost announcement changes nothing
        WsConnection::TextHandler on_text = [&app](std::string_view text) { handle_realtime_text(app, text); };
        co_await (*connection)->serve(timing.keep_alive, std::move(on_text));
        connection->reset();  // dropped without a close frame
      } else if (connection.error().status == kUnauthorized) {
        refused = token;
      }
    }
    if (aborted(co_await asio::this_coro::cancellation_state)) co_return;
    report(app, false, server_url);
    co_await timing.pause(std::chrono::seconds(pause));
    pause = std::min(pause * 2, kLongestPause);
  }
}

std::shared_ptr<TaskHandle> spawn_realtime_task(AppHandle& app, std::string server_url, std::string token,
                                                TokenSource tokens) {
  return app.runtime().spawn_abortable(
      realtime_task(app, std::move(server_url), std::move(token), RealtimeTiming{}, std::move(tokens)));
}

}  // namespace vb::realtime
