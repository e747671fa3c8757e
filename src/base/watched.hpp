// A value shared between threads that a coroutine can wait on to change:
// set() from any thread, changed_since() from a task on its strand. Like
// Guarded, its lock is held only inside each call, never across a wait.
//
//   auto [value, version] = watched.snapshot();
//   ... use value ...
//   co_await watched.changed_since(version);  // until a set() changes it
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vb {

template <class T>
class Watched {
 public:
  struct Snapshot {
    T value;
    std::uint64_t version = 0;  // changes whenever the value does
  };

  // Replaces the value; when it differs from before, wakes every coroutine
  // waiting in changed_since.
  void set(T value) {
    std::vector<std::shared_ptr<boost::asio::steady_timer>> waiting;
    {
      std::lock_guard lock(mutex_);
      if (current_.value == value) return;
      current_.value = std::move(value);
      ++current_.version;
      waiting.swap(waiting_);
    }
    // Each timer belongs to its coroutine's executor: cancel it there.
    for (auto& timer : waiting) boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
  }

  Snapshot snapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Completes once the version is no longer `seen` (at once when it already
  // differs). Cancelling the awaiting coroutine ends the wait.
  boost::asio::awaitable<void> changed_since(std::uint64_t seen) {
    auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                             boost::asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(mutex_);
      if (current_.version != seen) co_return;
      // Waits whose coroutines have ended are held only here: let them go.
      std::erase_if(waiting_, [](const auto& t) { return t.use_count() == 1; });
      waiting_.push_back(timer);
    }
    co_await timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

 private:
  mutable std::mutex mutex_;
  Snapshot current_;
  std::vector<std::shared_ptr<boost::asio::steady_timer>> waiting_;
};

}  // namespace vb
