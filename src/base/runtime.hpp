// The asynchronous runtime: one io_context driven by a pool of worker threads
// (command tasks, the realtime connection, the installer) and a separate pool
// for blocking work (archive unpacking, image reads), so that slow file work
// never holds up a worker.
#pragma once
#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/result.hpp"
#include "base/task_handle.hpp"

namespace vb {

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<std::expected<T, std::string>> : std::true_type {};

// What run_blocking answers for a function returning R: R itself when it is
// already a Result/Status, else Result<R>.
template <class R>
using blocking_result_t = std::conditional_t<is_result<R>::value, R, Result<R>>;

}  // namespace detail

class Runtime {
 public:
  // workers: threads running the io_context (0 = 2); blocking_threads:
  // threads of the blocking pool (0 = 2). The launcher's tasks wait on the
  // network and hand their heavy work to the blocking pool, so two workers
  // keep it responsive; more only add the cross-core hand-offs of the
  // reactor between idle workers to every request.
  explicit Runtime(std::size_t workers = 0, std::size_t blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor();

  // Starts a detached task. An exception escaping it is caught and dropped at
  // the task's edge; it never reaches the worker thread.
  void spawn(boost::asio::awaitable<void> task);

  // Starts a task that can be aborted through the returned handle. The task
  // runs on its own strand; abort() (callable from any thread, any number of
  // times, also after the task ended) cancels the operation it waits on and
  // makes every later co_await of the task throw, which ends it quietly.
  std::shared_ptr<TaskHandle> spawn_abortable(boost::asio::awaitable<void> task);

  // Runs fn() on the blocking pool and resumes the awaiting coroutine on its
  // own executor with the answer. When fn returns a Result/Status that is
  // answered as it is, otherwise fn's value is wrapped in a Result. An
  // exception escaping fn becomes the error text (internal_error_text). Inside a coroutine, name a capturing lambda before awaiting it
  // (auto work = [..] {..}; co_await run_blocking(std::move(work));): g++ 12
  // destroys a lambda temporary of a co_await expression twice.
  template <class F>
  auto run_blocking(F fn) -> boost::asio::awaitable<detail::blocking_result_t<std::invoke_result_t<F&>>>;

  // Stops the workers and the blocking pool and joins their threads. Tasks
  // not yet finished are dropped. Idempotent; the destructor calls it.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

template <class F>
auto Runtime::run_blocking(F fn) -> boost::asio::awaitable<detail::blocking_result_t<std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  using T = detail::blocking_result_t<R>;
  auto initiate = [this, fn = std::move(fn)](auto handler) mutable {
    auto caller = boost::asio::get_associated_executor(handler, io_.get_executor());
    auto work = boost::asio::make_work_guard(caller);
    boost::asio::post(blocking_, [fn = std::move(fn), handler = std::move(handler), work = std::move(work)]() mutable {
      T answer = [&]() -> T {
        try {
          if constexpr (std::is_void_v<R>) {
            fn();
            return T{};
          } else {
            return fn();
          }
        } catch (...) {
          return fail(internal_error_text(std::current_exception()));
        }
      }();
      auto target = work.get_executor();
      boost::asio::post(target, [handler = std::move(handler), answer = std::move(answer), work = std::move(work)]() mutable {
        std::move(handler)(std::move(answer));
      });
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(T)>(
      std::move(initiate), boost::asio::use_awaitable);
}

}  // namespace vb
