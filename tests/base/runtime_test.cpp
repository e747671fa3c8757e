/*
 * Exercises Runtime, a wrapper around an asio executor. A spawned task that throws must not end
 * the process. run_blocking must run a callable on another thread, resume the awaiting coroutine
 * on its own strand, and turn plain values, Results, void and exceptions into Result or Status.
 * spawn_abortable must stop a task at its next wait, and stop must be repeatable before
 * destruction. Promises and futures with five-second limits let the test thread observe work done
 * on the runtime's threads.
 */
#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

namespace vb {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

asio::awaitable<void> throwing_task() {
  throw std::runtime_error("boom");
  co_return;
}

asio::awaitable<void> signalling_task(std::promise<void>& done) {
  done.set_value();
  co_return;
}

TEST(Runtime, ATaskThatThrowsDoesNotTakeTheProcessDown) {
  Runtime runtime{2};
  std::promise<void> after;
  runtime.spawn(throwing_task());
  // The second task only completes if the runtime's threads survived the first task's exception.
  runtime.spawn(signalling_task(after));
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, BlockingWorkRunsOnTheBlockingPoolAndResumesOnTheCaller) {
  Runtime runtime{2, 1};
  auto strand = asio::make_strand(runtime.executor());
  auto outcome = asio::co_spawn(
                     strand,
                     [&]() -> asio::awaitable<std::pair<bool, bool>> {
                       const auto caller = std::this_thread::get_id();
                       // worker is a Result, so has_value is checked before the thread ids are
                       // compared.
                       auto worker = co_await runtime.run_blocking([] { return std::this_thread::get_id(); });
                       // running_in_this_thread, read after the co_await, shows where the
                       // coroutine resumed.
                       co_return std::pair{worker.has_value() && *worker != caller, strand.running_in_this_thread()};
                     },
                     asio::use_future)
                     .get();
  EXPECT_TRUE(outcome.first) << "fn ran on the caller's thread";
  EXPECT_TRUE(outcome.second) << "did not resume on the caller's strand";
}

TEST(Runtime, BlockingWorkAnswersResultsAndFailures) {
  Runtime runtime{2};
  auto run = [&](auto task) { return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get(); };

  Result<int> plain = run(runtime.run_blocking([] { return 7; }));
  EXPECT_EQ(plain, 7);

  Result<std::string> passed = run(runtime.run_blocking([]() -> Result<std::string> { return fail("Bild ist zu gross."); }));
  EXPECT_EQ(passed.error(), "Bild ist zu gross.");

  Status nothing = run(runtime.run_blocking([] {}));
  EXPECT_TRUE(nothing);

  // An exception thrown inside the callable becomes a failure whose text is a fixed prefix
  // followed by the exception's message.
  Status thrown = run(runtime.run_blocking([]() -> Status { throw std::runtime_error("disk on fire"); }));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "Interner Fehler: disk on fire");
}

// Sets the promise from its destructor, so the test sees the coroutine end whether it returns or
// unwinds through an exception.
struct SetOnExit {
  std::promise<void>& promise;
  ~SetOnExit() { promise.set_value(); }
};

// Waits for an hour, again and again, ignoring the outcome of each wait.
asio::awaitable<void> sleeper(std::atomic<bool>& woke_normally, std::promise<void>& ended) {
  SetOnExit on_exit{ended};
  for (;;) {
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    // as_tuple turns a wait error such as an aborted wait into a value instead of an exception, so
    // only a throw from a later wait can leave this loop.
    auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!error) woke_normally = true;
    // The next wait of an aborted task throws, so even this loop ends.
  }
}

TEST(Runtime, AbortStopsAWaitingTaskAtItsWait) {
  Runtime runtime{2};
  std::atomic<bool> woke_normally{false};
  std::promise<void> ended;
  auto handle = runtime.spawn_abortable(sleeper(woke_normally, ended));
  // Gives the task time to reach its first wait before it is aborted.
  std::this_thread::sleep_for(20ms);
  handle->abort();
  EXPECT_EQ(ended.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(woke_normally);
  handle->abort();  // again, after the end: harmless
}

asio::awaitable<void> hour_long_task() {
  asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(Runtime, StopJoinsAndDropsUnfinishedTasks) {
  auto runtime = std::make_unique<Runtime>(2);
  runtime->spawn(hour_long_task());
  // A second stop must not hang or fail, and destroying the runtime afterwards must also return
  // while the hour-long timer is still pending.
  runtime->stop();
  runtime->stop();
  runtime.reset();
  SUCCEED();
}

}  // namespace
}  // namespace vb
