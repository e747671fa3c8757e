// One request on its way through the HTTP client: its curl handle with our
// options and receivers, what has arrived, and the auto-reset event that
// wakes the awaiting coroutine. Internal to the HTTP client.
#pragma once
#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/http/client.hpp"

namespace vb::http::detail {

// A streamed response pauses its connection while this much received body
// waits for the receiver.
inline constexpr std::size_t kStreamBacklog = 1 << 20;
inline constexpr const char* kStoppedByReceiver = "transfer stopped by the receiver";
inline constexpr const char* kShutDown = "the HTTP client was shut down";

// Resumes an awaiting coroutine on its executor: inline when the caller is
// already running there and allows it (true), else through the executor's
// queue (false).
using Wake = std::move_only_function<void(bool may_run_inline)>;

// Curl handles of ended transfers, reset and kept for the next ones: a new
// handle allocates its buffers anew. Shared by an engine and its transfers,
// so a transfer that outlives the engine can still give its handle back.
class HandlePool {
 public:
  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool();

  // A handle with curl's default options; null when curl cannot make one.
  CURL* take();
  // Takes a handle no longer in a multi handle: reset and kept, or cleaned
  // up when enough are kept.
  void give_back(CURL* easy);

 private:
  static constexpr std::size_t kKept = 16;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

// The engine's lock is taken before `mutex`, never after it. The curl handle
// and the fields written "while the transfer runs" belong to the engine (its
// lock held); the awaiting coroutine reads them only after `finished`.
struct Transfer {
  Request request;
  bool streaming = false;
  std::shared_ptr<HandlePool> pool;  // where the handle comes from and goes back to
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  // Written by the engine only while the transfer runs.
  Headers receiving_headers;
  std::string body;  // whole-body mode
  int head_status = 0;  // status line of the head being received
  // The final answer's head has come (not a redirect that is followed, not
  // 1xx): a failure after it broke off that answer's body.
  bool answered = false;
  std::string refusal;  // why a callback of ours ended the transfer
  bool timed_out = false;
  Error::Cause cause = Error::Cause::Other;  // of a failure, set where it is known

  std::mutex mutex;
  // Streaming state.
  std::optional<StreamHead> head;
  bool head_taken = false;
  std::string backlog;
  bool paused = false;
  // End state.
  bool finished = false;
  Status outcome;
  int final_status = 0;
  // Auto-reset event that wakes the awaiting coroutine.
  bool signalled = false;
  Wake waiter;
  // Where the engine collects the wake-ups of its callbacks, to run them
  // once its lock is released (set by the engine, used under its lock).
  std::vector<Wake>* wakes = nullptr;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) pool->give_back(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  // Called with `mutex` held; the waiter is run after it is released.
  Wake take_waiter_locked() {
    if (waiter) return std::exchange(waiter, nullptr);
    signalled = true;
    return nullptr;
  }

  // Completes once the engine has signalled since the last wait, on the
  // awaiting coroutine's executor.
  boost::asio::awaitable<void> wait() {
    auto initiate = [this](auto handler) {
      auto executor = boost::asio::get_associated_executor(handler);
      Wake resume = [work = boost::asio::make_work_guard(executor), handler = std::move(handler)](bool may_run_inline) mutable {
        auto target = work.get_executor();
        auto run = [handler = std::move(handler), work = std::move(work)]() mutable { std::move(handler)(); };
        // A continuation of what woke it: deferred, it runs on this thread
        // next when this thread belongs to the executor.
        if (may_run_inline) {
          boost::asio::dispatch(target, std::move(run));
        } else {
          boost::asio::defer(target, std::move(run));
        }
      };
      std::unique_lock lock(mutex);
      if (signalled) {
        signalled = false;
        lock.unlock();
        resume(false);  // never inside the initiating call
      } else {
        waiter = std::move(resume);
      }
    };
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(std::move(initiate),
                                                                                     boost::asio::use_awaitable);
  }
};

// Takes a curl handle from `pool` (kept by the transfer, which gives the
// handle back when it ends) and sets the request's options and our
// receivers; the error says what is wrong with the request (and `t.cause`
// what kind of fault that is). ca_file: the
// authorities to trust, empty for the system's store.
Status prepare_transfer(Transfer& t, std::shared_ptr<HandlePool> pool, const std::string& ca_file);

// Status and headers of the answer received so far.
StreamHead make_head(Transfer& t);

}  // namespace vb::http::detail
