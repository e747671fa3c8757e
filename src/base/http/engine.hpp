// The HTTP client's engine: one curl multi handle whose sockets and timer
// are watched by the reactor of an executor (the runtime's, or the client's
// own thread), through curl's socket interface. Internal to the HTTP client.
//
// There is no thread of its own between a request and the network: the
// awaiting coroutine hands its transfer over on its own thread (curl sends
// the request right there), the answer is read on whichever thread of the
// executor sees the socket become readable, and the coroutine is resumed by
// a post to its own executor, which on the same runtime runs on that very
// thread. Every curl call happens with `mutex_` held, so the engine can be
// used and shut down from any thread. A transfer's own mutex is taken inside
// it, never the other way round, and waiting coroutines are resumed only
// after it is released.
//
// Sockets are opened close-on-exec through curl's open/close callbacks (a
// started game inherits none); a connection stays registered with the
// reactor while it waits in curl's cache (16 idle connections at most), and
// the curl handles of ended requests are reset and reused.
#pragma once
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/http/client.hpp"
#include "base/http/transfer.hpp"

namespace vb::http {

class Client::Engine : public std::enable_shared_from_this<Client::Engine> {
 public:
  explicit Engine(boost::asio::any_io_executor executor);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Prepares the curl handle of a transfer (the error says what is wrong
  // with the request); the sockets it opens are the engine's to watch.
  Status prepare(detail::Transfer& t);

  // Starts a prepared transfer; its end is signalled through the transfer.
  void submit(std::shared_ptr<detail::Transfer> t);
  // Unpauses a streamed transfer whose receiver has caught up.
  void resume(const std::shared_ptr<detail::Transfer>& t);
  // Ends a transfer at the receiver's wish.
  void cancel(const std::shared_ptr<detail::Transfer>& t);
  // Fails every transfer still on its way, closes the connections and lets
  // go of the executor's reactor; later transfers fail at once.
  void shutdown();

 private:
  using Clock = std::chrono::steady_clock;

  // A socket curl wants watched, and the waits pending on it.
  struct Watch {
    explicit Watch(const boost::asio::any_io_executor& executor) : descriptor(executor) {}
    boost::asio::posix::stream_descriptor descriptor;
    curl_socket_t socket = CURL_SOCKET_BAD;
    int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool reading = false;
    bool writing = false;
    bool removed = false;
    // A write wait has been asked of the reactor since the socket was
    // registered. The reactor keeps writability in the registration from
    // then on and re-arms it with every wait, so a read wait on a writable
    // socket (always, once connected) would wake it at once for nothing.
    bool writes_watched = false;
  };

  static int on_socket(CURL* easy, curl_socket_t s, int what, void* engine, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* engine);
  static curl_socket_t on_open_socket(void* engine, curlsocktype purpose, curl_sockaddr* address);
  static int on_close_socket(void* engine, curl_socket_t s);

  template <class F>
  void locked(bool may_run_inline, F&& f);

  // With mutex_ held.
  void watch(curl_socket_t s, int what, Watch* known, CURL* easy);
  void unwatch(curl_socket_t s);
  void forget(curl_socket_t s);
  void start_waits(const std::shared_ptr<Watch>& w);
  void act(curl_socket_t s, int events);
  void run_timeouts();
  void settle();
  void collect();
  void arm_timer();
  void remove(detail::Transfer& t, Status outcome);

  // Completions of the reactor's waits.
  void on_ready(const std::shared_ptr<Watch>& w, int event, const boost::system::error_code& ec);
  void on_timer_fired(std::uint64_t generation, const boost::system::error_code& ec);

  boost::asio::any_io_executor executor_;
  std::string ca_file_;
  std::shared_ptr<detail::HandlePool> handles_ = std::make_shared<detail::HandlePool>();

  std::mutex mutex_;  // everything below, and every curl call
  CURLM* multi_ = nullptr;
  bool stopping_ = false;
  std::unordered_map<CURL*, std::shared_ptr<detail::Transfer>> active_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  // Connection sockets opened for curl: watched from their first use until
  // curl closes them, also while they wait in curl's cache between requests.
  std::unordered_set<curl_socket_t> connections_;
  std::vector<detail::Wake> wakes_;  // to run once the lock is released
  // Transfers whose socket could not be watched; failed after the curl call.
  std::vector<std::pair<CURL*, std::string>> unwatchable_;
  // curl's timer: when it wants to be called next (none: max), whether that
  // is now, and the one wait on the timer (its deadline and generation).
  std::optional<boost::asio::steady_timer> timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool due_now_ = false;
  bool timer_armed_ = false;
  Clock::time_point armed_for_{};
  std::uint64_t timer_generation_ = 0;
};

}  // namespace vb::http
