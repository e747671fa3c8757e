// One WebSocket client connection, "ws://" over TCP or "wss://" over TLS
// (OpenSSL, the trusted authorities of base/trusted_ca.hpp, the server's name
// checked against its certificate). Beast stays inside the .cpp.
//
// Every operation runs on the awaiting coroutine's executor, which must be a
// strand (or one thread) for the whole life of the connection, and honours
// the coroutine's cancellation: a cancelled wait ends the operation, and
// destroying the connection drops the socket without a close frame.
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/result.hpp"

namespace vb::realtime {

struct ConnectLimits {
  // For reaching the server: TCP connection, TLS and the upgrade together
  // (the name look-up keeps the system's own time-outs).
  std::chrono::milliseconds timeout{10'000};
  // Largest incoming message; a larger one ends the connection.
  std::size_t max_message = 1024 * 1024;
};

class WsConnection {
 public:
  using TextHandler = std::function<void(std::string_view)>;

  virtual ~WsConnection() = default;

  // Sends one text message; false when it could not be sent.
  virtual boost::asio::awaitable<bool> send_text(std::string_view text) = 0;

  // Serves the connection until it ends and returns then. Each text message
  // goes to on_text; binary messages and pongs are dropped; a ping is
  // answered with a pong carrying its payload. A ping with an empty payload
  // goes out every `keep_alive`, the first one `keep_alive` after the call.
  // The connection ends with a close message, a read or write error, or when
  // nothing at all arrived in the `keep_alive` after a ping. Once the
  // awaiting coroutine is cancelled nothing more reaches on_text.
  virtual boost::asio::awaitable<void> serve(std::chrono::milliseconds keep_alive, TextHandler on_text) = 0;
};

// Why a connection could not be made: a short English text, and the status
// of the server's answer when it declined the upgrade (401: the session
// token was refused).
struct ConnectFailure {
  std::string text;
  int status = 0;
};

// Connects to a "ws://" or "wss://" URL (the scheme's port when it names
// none) and performs the client handshake.
boost::asio::awaitable<std::expected<std::unique_ptr<WsConnection>, ConnectFailure>> connect_ws(std::string url,
                                                                                               ConnectLimits limits);

}  // namespace vb::realtime
