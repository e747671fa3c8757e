// One run of an asynchronous job shared by everyone who asks for it while it
// is under way: the first caller runs the job, later callers wait for its
// outcome instead of starting a second run. Nothing is locked while the job
// runs; the mutex guards only the flag and the list of waiters.
//
//   SingleFlight<Renewal> renewals;
//   Renewal outcome = co_await renewals.run([&] { return renew(...); });
#pragma once
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vb {

template <class T>
class SingleFlight {
 public:
  // Runs job() unless a run is under way, else answers that run's outcome.
  // A waiter resumes on its own executor. When the running job ends with an
  // exception (its task was aborted), the exception stays with its caller and
  // the waiters start over: one of them runs the job anew.
  template <class Job>
  boost::asio::awaitable<T> run(Job job) {
    for (;;) {
      std::optional<Shared> joined = co_await join();
      if (joined && *joined) co_return **joined;
      if (joined) continue;  // the run we waited for was abandoned
      std::optional<T> outcome;
      try {
        outcome.emplace(co_await job());
      } catch (...) {
        finish(std::nullopt);
        throw;
      }
      finish(outcome);
      co_return std::move(*outcome);
    }
  }

 private:
  // What a waiter receives: the outcome, or nothing when the run was abandoned.
  using Shared = std::optional<T>;
  using Waiter = std::function<void(Shared)>;

  // Nothing: the caller leads the run. Else the shared answer.
  boost::asio::awaitable<std::optional<Shared>> join() {
    {
      std::lock_guard lock(mutex_);
      if (!running_) {
        running_ = true;
        co_return std::nullopt;
      }
    }
    auto initiate = [this](auto handler) {
      auto executor = boost::asio::get_associated_executor(handler);
      // use_awaitable's handler is move-only; std::function wants a copy.
      auto held = std::make_shared<decltype(handler)>(std::move(handler));
      Waiter waiter = [executor, held](Shared shared) {
        boost::asio::post(executor, [held, shared = std::move(shared)]() mutable {
          std::move(*held)(std::optional<Shared>(std::move(shared)));
        });
      };
      std::unique_lock lock(mutex_);
      if (running_) {
        waiters_.push_back(std::move(waiter));
        return;
      }
      // The run ended between our look and now: lead the next one.
      running_ = true;
      lock.unlock();
      boost::asio::post(executor, [held]() mutable { std::move(*held)(std::optional<Shared>()); });
    };
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::optional<Shared>)>(
        std::move(initiate), boost::asio::use_awaitable);
  }

  void finish(const Shared& outcome) {
    std::vector<Waiter> waiters;
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      waiters.swap(waiters_);
    }
    for (auto& waiter : waiters) waiter(outcome);
  }

  std::mutex mutex_;
  bool running_ = false;
  std::vector<Waiter> waiters_;
};

}  // namespace vb
