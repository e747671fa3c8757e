/*
 * Carries out Client's requests on top of its Engine. request and stream each build a shared
 * Transfer and have the engine prepare it; a failure there returns at once. Otherwise they submit
 * it, await t->wait(), and read what the transfer holds under t->mutex. The client either runs its
 * own io_context on a thread or hands the engine a caller's executor, and destruction shuts the
 * engine down before that thread stops.
 */
#include "base/http/client.hpp"

#include "base/text.hpp"

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/http/body_text.hpp"
#include "base/http/engine.hpp"

namespace vb::http {

using detail::Transfer;

// A linear scan for the first name match. The view points into headers and stays valid only while
// that vector is left unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (text::ascii_iequal(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// With no Content-Type header the charset is empty, so the body reads as UTF-8 unless it starts
// with a byte-order mark.
std::string Response::text() const { return decode_body_text(body, header("Content-Type").value_or("")); }

// An io_context with a concurrency hint of one, kept running by the work guard even when no
// transfer is pending. Members are built in this order so io and work exist before the thread
// starts io.run().
struct Client::OwnThread {
  boost::asio::io_context io{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};

  // Dropping the guard and stopping io makes run() return, so join finishes before io is
  // destroyed.
  ~OwnThread() {
    work.reset();
    io.stop();
    thread.join();
  }
};

// own_ is declared before engine_, so its io_context exists when the engine takes its executor.
Client::Client() : own_(std::make_unique<OwnThread>()), engine_(std::make_shared<Engine>(own_->io.get_executor())) {}

Client::Client(boost::asio::any_io_executor executor) : engine_(std::make_shared<Engine>(std::move(executor))) {}

// Requests still on their way fail now, while their executors still run;
// the awaiting coroutines keep the engine's memory alive until they end.
Client::~Client() {
  engine_->shutdown();
  own_.reset();
}

namespace {

// The failure of an ended transfer, with `t.mutex` held.
Error failure_of(const Transfer& t) {
  // A transfer that got its head before failing is a BrokenBody with that status; one that did not
  // is NoResponse with status 0.
  const auto kind = t.answered ? Error::Kind::BrokenBody : Error::Kind::NoResponse;
  return Error{kind, t.answered ? t.head_status : 0, t.timed_out, t.outcome.error(), t.cause};
}

}  // namespace

boost::asio::awaitable<std::expected<Response, Error>> Client::request(Request request) {
  // A copy of the shared engine is kept in the coroutine frame, so the engine outlives this call
  // even if the client is destroyed while it waits.
  auto engine = engine_;
  auto t = std::make_shared<Transfer>();
  t->request = std::move(request);
  if (auto ok = engine->prepare(*t); !ok)
    co_return std::unexpected(Error{Error::Kind::NoResponse, 0, false, ok.error(), t->cause});
  engine->submit(t);
  co_await t->wait();
  // After the wait, the transfer's fields are read under its mutex, and the headers and body are
  // moved out.
  std::lock_guard lock(t->mutex);
  if (!t->outcome) co_return std::unexpected(failure_of(*t));
  co_return Response{t->final_status, std::move(t->receiving_headers), std::move(t->body)};
}

boost::asio::awaitable<std::expected<StreamHead, Error>> Client::stream(Request request, ChunkReceiver on_chunk,
                                                                        HeadReceiver on_head) {
  auto engine = engine_;
  auto t = std::make_shared<Transfer>();
  t->request = std::move(request);
  t->streaming = true;
  if (auto ok = engine->prepare(*t); !ok)
    co_return std::unexpected(Error{Error::Kind::NoResponse, 0, false, ok.error(), t->cause});
  const auto stopped = [] {
    return std::unexpected(Error{Error::Kind::BrokenBody, 0, false, detail::kStoppedByReceiver, Error::Cause::Stopped});
  };
  engine->submit(t);

  std::string chunk;
  // Each wake takes what arrived under the lock, then calls the receivers outside it so they never
  // hold up the engine.
  for (;;) {
    co_await t->wait();
    std::optional<StreamHead> new_head;
    bool finished = false;
    bool was_paused = false;
    {
      std::lock_guard lock(t->mutex);
      // head_taken makes on_head run at most once, and within a wake the head is handed on before
      // any chunk.
      if (t->head && !t->head_taken) {
        t->head_taken = true;
        new_head = t->head;
      }
      chunk.clear();
      // Swapping with the cleared chunk empties the backlog and gives it the chunk's old buffer
      // for the next bytes.
      chunk.swap(t->backlog);
      was_paused = std::exchange(t->paused, false);
      finished = t->finished;
    }
    if (new_head && on_head && !on_head(*new_head)) {
      engine->cancel(t);
      co_return stopped();
    }
    if (!chunk.empty() && on_chunk && !on_chunk(chunk)) {
      engine->cancel(t);
      co_return stopped();
    }
    // A paused transfer resumes only after the receiver has taken the backlog, so the backlog does
    // not grow while the receiver is behind.
    if (was_paused) engine->resume(t);
    if (finished) break;
  }
  std::lock_guard lock(t->mutex);
  if (!t->outcome) co_return std::unexpected(failure_of(*t));
  co_return *t->head;
}

}  // namespace vb::http
