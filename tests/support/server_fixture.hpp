// Shared pieces of the game-server client tests: a fake game server with the
// test player, the process's HTTP client, a recording application handle
// with its runtime, and a way to await a coroutine from a test.
#pragma once
#include <chrono>
#include <future>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/http/client.hpp"
#include "base/http/wait_limits.hpp"
#include "base/runtime.hpp"
#include "server/request.hpp"
#include "support/fake_game_server.hpp"
#include "support/recording_app.hpp"

namespace vb::test {

// While it lives, requests to servers give up after a second without a
// connection or without moving, instead of the launcher's own limits.
struct ShortWaits {
  http::WaitLimits previous =
      http::set_wait_limits({.connect = std::chrono::seconds(1), .stall = std::chrono::seconds(1)});
  ~ShortWaits() { http::set_wait_limits(previous); }
};

// Runs the coroutine on the runtime and waits for its answer.
template <class T>
T await(Runtime& runtime, boost::asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  runtime.spawn([](boost::asio::awaitable<T> task, std::promise<T>& promise) -> boost::asio::awaitable<void> {
    try {
      promise.set_value(co_await std::move(task));
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  }(std::move(task), promise));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish within 30 s";
    std::abort();
  }
  return future.get();
}

// A game-server call's result as the page receives it: only the failure's text.
template <class T>
Result<T> text_of(server::ServerResult<T> result) {
  if (!result) return fail(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

inline const FakeUser& test_player() { return demo_player(); }

// A fake server with the test player, an HTTP client and a runtime.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() { server.add_user(test_player()); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return await(app.runtime(), std::move(task));
  }

  // A live session token of the test player.
  std::string session() { return server.issue_session(test_player().user_id).first; }

  FakeGameServer server;
  std::shared_ptr<http::Client> http = std::make_shared<http::Client>();
  RecordingApp app;
};

}  // namespace vb::test
