// The process's HTTP client. libcurl does the protocol work, driven through
// its multi interface by the reactor of an executor: the runtime's, so that
// a request goes out on the awaiting coroutine's own thread and its answer
// is read and handed back without a hop between threads, or a thread of the
// client's own. Requests complete on the awaiting coroutine's executor. One
// Client serves the whole process and any number of concurrent requests from
// any thread; connections are reused between requests.
//
// Defaults: no time-out or stall limit unless the request sets one;
// redirects followed, at most 10 in a row, never from https to http, and for
// a request with credentials (Authorization, Cookie) or a body only within
// its own origin (scheme, host, port); TLS checked against the system's CA
// store, or against the file named by SSL_CERT_FILE when that variable is set
// when the client is created; proxies from the usual environment variables;
// only http and https.
//
// g++ 12 destroys some temporaries of a co_await expression twice (braced
// aggregates such as Request{...}, lambdas with captures, initializer lists).
// Inside a coroutine, build the Request and the receivers as named locals
// and move them in:  Request r{...}; co_await client.request(std::move(r));
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"

namespace vb::http {

struct Header {
  std::string name;
  std::string value;
};

// Headers in the order they were sent or received.
using Headers = std::vector<Header>;

// The value of the first header with this name (ASCII case-insensitive).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A transfer counts as stalled when it moves less than `bytes_per_second` on
// average during `period`: a peer that went silent, or one that trickles.
struct StallLimit {
  std::uint32_t bytes_per_second = 1;
  std::chrono::seconds period{30};
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // bytes; sent when not empty
  std::optional<std::chrono::milliseconds> timeout;  // whole transfer; none by default
  // Until the connection stands (TLS handshake included); none by default.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Ends a stalled transfer (a time-out); none by default, so a transfer
  // that keeps moving is never cut.
  std::optional<StallLimit> stall;
  // request() only: an answer whose body grows beyond this many bytes is
  // broken off (a BrokenBody failure); none by default.
  std::optional<std::size_t> max_body;
  // Every redirect this request would follow must pass this check too (none:
  // only the client's own rules). It gets the target as the answer wrote it
  // when that is an absolute address ("//host/…" with the current scheme
  // before it), else resolved against the current address; false refuses
  // the redirect, which ends the request without an answer. Called on the
  // client's thread while the transfer runs.
  std::function<bool(std::string_view target)> redirect_check;
  // Only to the address of `url` and only once: no proxy, a connection of its
  // own (a reused one that drops is retried, which would send it twice), and
  // a redirect answered as it is. For peers on this machine that get secrets.
  bool direct = false;
};

struct Response {
  int status = 0;
  Headers headers;   // of the final response (after redirects), names as received
  std::string body;  // bytes

  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
  // The body decoded to UTF-8 by its byte-order mark or Content-Type charset
  // (see decode_body_text).
  std::string text() const;
};

// Why a request brought no whole answer.
struct Error {
  enum class Kind : std::uint8_t {
    NoResponse,  // not sent, or no answer came (bad address, refused connection, TLS, redirects)
    BrokenBody,  // the answer's status and headers came, its body did not arrive whole
  };
  // What went wrong, as far as the player is concerned (failure_text).
  enum class Cause : std::uint8_t {
    Other,
    BadAddress,        // the address cannot be read, or names no http(s) resource
    BadRequest,        // the request cannot be sent as it is (method, headers)
    Unreachable,       // the name does not resolve, or no connection comes about
    Tls,               // the secure connection failed (certificate, handshake)
    TimedOut,          // a time-out or stall limit of the request
    TooManyRedirects,  // more redirects in a row than the client follows
    RedirectRefused,   // a redirect that the client's or the request's rules refuse
    ConnectionLost,    // the connection broke off, or what came is no HTTP answer
    TooLarge,          // the answer's body grew beyond the request's max_body
    Stopped,           // a receiver stopped the transfer, or the client shut down
  };
  Kind kind = Kind::NoResponse;
  int status = 0;          // the answer's status (BrokenBody)
  bool timed_out = false;  // a time-out or stall limit of the request ended it
  std::string text;        // a short English description
  Cause cause = Cause::Other;
};

// The player's text for a failed request: a German sentence for its cause
// with the English description in parentheses, e.g. "Der Server ist nicht
// erreichbar (Couldn't connect to server)"; kWaitedTooLongText
// (wait_limits.hpp) for a request that a time-out or stall limit ended.
std::string failure_text(const Error& error);

// Status and headers of a streamed response, known before its first chunk.
struct StreamHead {
  int status = 0;
  Headers headers;
  std::optional<std::uint64_t> content_length;  // the announced body length, if any
};

// Receivers of a streamed response. Both are called on the awaiting
// coroutine's executor (never inside a curl callback), one call at a time, in
// order. on_head is called exactly once before the first chunk (also for an
// empty body); on_chunk once per piece of the body as it arrives (a piece may
// join several network reads). Either returning false stops the transfer. The
// client pauses the connection while the receiver is behind, so the body is
// never held whole in memory.
using HeadReceiver = std::function<bool(const StreamHead&)>;
using ChunkReceiver = std::function<bool(std::string_view)>;

class Client {
 public:
  // Watches its connections on a thread of its own.
  Client();
  // Watches its connections with the executor's reactor (the runtime's; it
  // must run until the client is destroyed).
  explicit Client(boost::asio::any_io_executor executor);
  // Requests still on their way fail with "the HTTP client was shut down".
  // Destroy the client before the runtime whose tasks await it, and before
  // the executor it was given.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and reads the whole answer. Any HTTP status is a
  // success; the error is a transport failure: no answer (bad URL, refused
  // connection, TLS failure, time-out, too many redirects, a header that
  // cannot be sent), or an answer whose body broke off.
  boost::asio::awaitable<std::expected<Response, Error>> request(Request request);

  // Sends the request and passes the answer on as it arrives. Succeeds with
  // the head once the whole body has been received. Fails with a transport
  // failure (NoResponse before the answer's head, BrokenBody after it), or
  // with "transfer stopped by the receiver" when a receiver returned false.
  boost::asio::awaitable<std::expected<StreamHead, Error>> stream(Request request, ChunkReceiver on_chunk,
                                                                  HeadReceiver on_head = {});

  class Engine;

 private:
  struct OwnThread;
  std::unique_ptr<OwnThread> own_;  // the thread of a client made without an executor
  std::shared_ptr<Engine> engine_;
};

}  // namespace vb::http
