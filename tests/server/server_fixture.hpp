// Shared pieces of the game-server client tests: a fake game server with one
// player, the process's HTTP client and runtime, a recording application
// handle, and a way to await a coroutine from a test.
#pragma once
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include "core/app_handle.hpp"
#include "core/app_state.hpp"
#include "core/http/client.hpp"
#include "core/runtime.hpp"
#include "fake_game_server.hpp"

namespace vb::test {

struct Event {
  std::string name;
  std::string payload;
};

// The application handle as commands see it, recording every event.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(event), std::move(payload_json)});
  }
  Runtime& runtime() override { return runtime_; }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  Runtime runtime_{2, 1};
  mutable std::mutex mutex_;
  std::vector<Event> events_;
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

inline const FakeUser& test_player() {
  static const FakeUser player{.email = "spieler@example.com",
                               .password = "geheimes-passwort",
                               .user_id = "user-1",
                               .username = "spieler",
                               .display_name = "Spieler Eins",
                               .uid = "100001",
                               .role = "player",
                               .world_join_mode = "ask",
                               .avatar_url = "ellie_leere",
                               .banned = false,
                               .ban_reason = "",
                               .profile_payload = std::nullopt};
  return player;
}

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
