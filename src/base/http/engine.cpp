#include "base/http/engine.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>

#include "base/trusted_ca.hpp"

namespace vb::http {

using detail::Transfer;
using Engine = Client::Engine;

namespace {

std::once_flag curl_global_once;

// Rounds of "run now" timeouts handled within one call before the rest goes
// through the timer, so that one busy transfer cannot hold the engine.
constexpr int kDueRounds = 8;

// Idle connections kept for reuse.
constexpr long kKeptConnections = 16;

// Records the transfer's end; its wake-up goes to `wakes`.
void finish(Transfer& t, Status outcome, std::vector<detail::Wake>& wakes) {
  std::lock_guard lock(t.mutex);
  if (t.finished) return;
  if (outcome && t.streaming && !t.head) t.head = detail::make_head(t);
  if (t.easy) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    t.final_status = static_cast<int>(status);
  }
  t.finished = true;
  t.outcome = std::move(outcome);
  if (detail::Wake w = t.take_waiter_locked()) wakes.push_back(std::move(w));
}

// The kind of a failure that curl reports.
Error::Cause cause_of(CURLcode code) {
  using Cause = Error::Cause;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return Cause::BadAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return Cause::Unreachable;
    case CURLE_OPERATION_TIMEDOUT: return Cause::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return Cause::Tls;
    case CURLE_TOO_MANY_REDIRECTS: return Cause::TooManyRedirects;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING: return Cause::ConnectionLost;
    default: return Cause::Other;
  }
}

}  // namespace

Engine::Engine(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {
  std::call_once(curl_global_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  ca_file_ = trusted_ca_file();
  multi_ = curl_multi_init();
  if (multi_) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // A fixed size: by default the cache shrinks with the number of running
    // transfers and closes connections that the next burst opens anew.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kKeptConnections);
  }
  timer_.emplace(executor_);
}

Engine::~Engine() { shutdown(); }

Status Engine::prepare(Transfer& t) {
  if (auto ok = detail::prepare_transfer(t, handles_, ca_file_); !ok) return ok;
  curl_easy_setopt(t.easy, CURLOPT_OPENSOCKETFUNCTION, &Engine::on_open_socket);
  curl_easy_setopt(t.easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(t.easy, CURLOPT_CLOSESOCKETFUNCTION, &Engine::on_close_socket);
  curl_easy_setopt(t.easy, CURLOPT_CLOSESOCKETDATA, this);
  return {};
}

// Runs f with the lock held, then the wake-ups it caused. Calls from an
// awaiting coroutine's side never resume another coroutine inline (no
// nesting); the reactor's completions may.
template <class F>
void Engine::locked(bool may_run_inline, F&& f) {
  std::vector<detail::Wake> wakes;
  {
    std::lock_guard lock(mutex_);
    f();
    wakes.swap(wakes_);
  }
  for (auto& w : wakes) w(may_run_inline);
}

void Engine::submit(std::shared_ptr<Transfer> t) {
  locked(false, [&] {
    if (stopping_) {
      t->cause = Error::Cause::Stopped;
      return finish(*t, fail(detail::kShutDown), wakes_);
    }
    if (!multi_) return finish(*t, fail("could not create a transfer"), wakes_);
    CURL* easy = t->easy;
    if (CURLMcode m = curl_multi_add_handle(multi_, easy); m != CURLM_OK)
      return finish(*t, fail(curl_multi_strerror(m)), wakes_);
    t->wakes = &wakes_;
    active_.emplace(easy, std::move(t));
    // Adding asks for a timeout of 0: the request goes out right here.
    settle();
  });
}

void Engine::resume(const std::shared_ptr<Transfer>& t) {
  locked(false, [&] {
    if (stopping_ || !active_.contains(t->easy)) return;
    curl_easy_pause(t->easy, CURLPAUSE_CONT);
    settle();
  });
}

void Engine::cancel(const std::shared_ptr<Transfer>& t) {
  locked(false, [&] {
    if (stopping_) return;
    t->cause = Error::Cause::Stopped;
    remove(*t, fail(detail::kStoppedByReceiver));
    settle();
  });
}

void Engine::shutdown() {
  locked(false, [&] {
    if (stopping_) return;
    stopping_ = true;  // from here on curl's callbacks change nothing
    while (!active_.empty()) {
      active_.begin()->second->cause = Error::Cause::Stopped;
      remove(*active_.begin()->second, fail(detail::kShutDown));
    }
    for (auto& [socket, w] : watches_) {
      w->removed = true;
      w->descriptor.release();  // the socket stays curl's; pending waits end as aborted
    }
    watches_.clear();
    timer_.reset();
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
  });
}

// curl's callbacks run inside curl calls, with the engine's lock held.

curl_socket_t Engine::on_open_socket(void* engine, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<Engine*>(engine);
  // Not inherited by the game or any other program the launcher starts.
  const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (s == CURL_SOCKET_BAD || self->stopping_) return s;
  // A new socket has no watch yet: one still held under its number belongs
  // to a socket curl closed without this engine's close callback.
  self->forget(s);
  self->connections_.insert(s);
  return s;
}

int Engine::on_close_socket(void* engine, curl_socket_t s) {
  auto* self = static_cast<Engine*>(engine);
  if (!self->stopping_) {
    self->forget(s);  // before the number can be given to another socket
    self->connections_.erase(s);
  }
  return ::close(s);
}

int Engine::on_socket(CURL* easy, curl_socket_t s, int what, void* engine, void* socket_data) {
  auto* self = static_cast<Engine*>(engine);
  if (self->stopping_) return 0;
  if (what == CURL_POLL_REMOVE) {
    self->unwatch(s);
  } else {
    self->watch(s, what, static_cast<Watch*>(socket_data), easy);
  }
  return 0;
}

int Engine::on_timer(CURLM*, long timeout_ms, void* engine) {
  auto* self = static_cast<Engine*>(engine);
  if (timeout_ms < 0) {
    self->deadline_ = Clock::time_point::max();
    self->due_now_ = false;
  } else {
    self->deadline_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    self->due_now_ = timeout_ms == 0;
  }
  return 0;  // the timer is armed once curl's call has returned (settle)
}

void Engine::watch(curl_socket_t s, int what, Watch* known, CURL* easy) {
  std::shared_ptr<Watch> w;
  if (auto it = watches_.find(s); it != watches_.end()) {
    if (it->second.get() == known) {
      w = it->second;
    } else if (!known && connections_.contains(s)) {
      w = it->second;  // a connection back from curl's cache
      curl_multi_assign(multi_, s, w.get());
    } else {
      forget(s);  // a socket curl has let go of, its number now reused
    }
  }
  if (!w) {
    w = std::make_shared<Watch>(executor_);
    w->socket = s;
    boost::system::error_code ec;
    w->descriptor.assign(s, ec);
    if (ec) {
      unwatchable_.emplace_back(easy, "the connection cannot be watched: " + ec.message());
      return;
    }
    watches_.emplace(s, w);
    curl_multi_assign(multi_, s, w.get());
  }
  w->wanted = what & (CURL_POLL_IN | CURL_POLL_OUT);
  if (w->writes_watched && !(w->wanted & CURL_POLL_OUT) && !w->reading && !w->writing) {
    // Registered anew for reading only (once the connection stands): see
    // Watch::writes_watched.
    boost::system::error_code ec;
    w->descriptor.release();
    w->descriptor.assign(s, ec);
    w->writes_watched = false;
    if (ec) {
      forget(s);
      unwatchable_.emplace_back(easy, "the connection cannot be watched: " + ec.message());
      return;
    }
  }
  start_waits(w);
}

// curl no longer waits on s. A connection stays registered (waiting in
// curl's cache for the next request) until curl closes it; any other socket
// is let go of now.
void Engine::unwatch(curl_socket_t s) {
  if (!connections_.contains(s)) return forget(s);
  if (auto it = watches_.find(s); it != watches_.end()) it->second->wanted = 0;
}

void Engine::forget(curl_socket_t s) {
  auto it = watches_.find(s);
  if (it == watches_.end()) return;
  it->second->removed = true;
  it->second->descriptor.release();
  watches_.erase(it);
}

void Engine::start_waits(const std::shared_ptr<Watch>& w) {
  using boost::asio::posix::stream_descriptor;
  if ((w->wanted & CURL_POLL_IN) && !w->reading) {
    w->reading = true;
    w->descriptor.async_wait(stream_descriptor::wait_read, [self = shared_from_this(), w](const boost::system::error_code& ec) {
      self->on_ready(w, CURL_CSELECT_IN, ec);
    });
  }
  if ((w->wanted & CURL_POLL_OUT) && !w->writing) {
    w->writing = true;
    w->writes_watched = true;
    w->descriptor.async_wait(stream_descriptor::wait_write, [self = shared_from_this(), w](const boost::system::error_code& ec) {
      self->on_ready(w, CURL_CSELECT_OUT, ec);
    });
  }
}

void Engine::on_ready(const std::shared_ptr<Watch>& w, int event, const boost::system::error_code& ec) {
  locked(true, [&] {
    const bool reading = event == CURL_CSELECT_IN;
    (reading ? w->reading : w->writing) = false;
    if (stopping_ || w->removed) return;
    if (!(w->wanted & (reading ? CURL_POLL_IN : CURL_POLL_OUT))) return;  // no longer wanted
    act(w->socket, ec ? CURL_CSELECT_ERR : event);
    if (!w->removed) start_waits(w);  // curl may want the same again without saying so
  });
}

void Engine::on_timer_fired(std::uint64_t generation, const boost::system::error_code& ec) {
  locked(true, [&] {
    if (stopping_ || generation != timer_generation_) return;
    timer_armed_ = false;
    if (ec) return;
    if (deadline_ <= Clock::now()) {
      run_timeouts();
      settle();
    } else {
      arm_timer();
    }
  });
}

// curl's timer is a single shot: once run it is gone, and curl names the
// next one (also when it was run early by its own clock).
void Engine::run_timeouts() {
  deadline_ = Clock::time_point::max();
  due_now_ = false;
  int running = 0;
  curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
}

void Engine::act(curl_socket_t s, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, s, events, &running);
  settle();
}

// After every curl call: ends finished transfers, runs timeouts that are due
// at once (a new or resumed transfer) and arms the timer for the next one.
void Engine::settle() {
  collect();
  for (int round = 0; due_now_ && round < kDueRounds; ++round) {
    run_timeouts();
    collect();
  }
  arm_timer();
}

void Engine::collect() {
  for (auto& [easy, text] : std::exchange(unwatchable_, {})) {
    if (auto it = active_.find(easy); it != active_.end()) remove(*it->second, fail(std::move(text)));
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    const CURLcode code = msg->data.result;
    auto it = active_.find(msg->easy_handle);
    if (it == active_.end()) continue;
    Transfer& t = *it->second;
    if (code == CURLE_OK) {
      remove(t, {});
    } else if (!t.refusal.empty()) {
      remove(t, fail(t.refusal));
    } else {
      t.timed_out = code == CURLE_OPERATION_TIMEDOUT;
      t.cause = cause_of(code);
      remove(t, fail(t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code))));
    }
  }
}

void Engine::arm_timer() {
  if (stopping_ || !timer_ || deadline_ == Clock::time_point::max()) return;
  if (timer_armed_ && armed_for_ <= deadline_) return;  // that wait comes first and re-arms
  ++timer_generation_;
  timer_armed_ = true;
  armed_for_ = deadline_;
  timer_->expires_at(deadline_);
  timer_->async_wait([self = shared_from_this(), generation = timer_generation_](const boost::system::error_code& ec) {
    self->on_timer_fired(generation, ec);
  });
}

void Engine::remove(Transfer& t, Status outcome) {
  auto it = active_.find(t.easy);
  if (it == active_.end()) return;
  auto keep = std::move(it->second);
  active_.erase(it);
  curl_multi_remove_handle(multi_, t.easy);
  finish(t, std::move(outcome), wakes_);
}

}  // namespace vb::http
