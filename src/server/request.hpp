// One request to the game server: the set-up every endpoint shares (address,
// credentials, JSON body) and its answer sorted into the three ways it can
// fail, so each caller only picks its own texts.
//
//   auto request = ServerRequest::with_session("POST", server_url, "/v2/rpc/" + id, token, body);
//   auto reply = co_await send_request(http, std::move(request));
//   auto envelope = read_body<RpcEnvelope>(std::move(reply));
//   if (!envelope) co_return envelope.error().failure("RPC " + id + " fehlgeschlagen: ",
//                                                     "Ungueltige RPC-Antwort: ");
//
// A failed call answers a ServerFailure: the text the page shows, made by the
// call that knows its context, together with the kind and status it came
// from, so that a caller decides on those (a refused session token is an
// error status 401) and never on the text.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/http/wait_limits.hpp"
#include "base/json/read.hpp"

namespace vb::server {

// What is read of a game-server answer at most: far beyond any real one
// (the largest, a storage read of the cloud save, stays well below it).
inline constexpr std::size_t kMaxReplyBytes = 8 << 20;

// A request gives up on a server that does not connect or goes silent after
// the shared wait limits (base/http/wait_limits.hpp, the tests' seam too);
// its failure text is then http::kWaitedTooLongText. Every transport failure
// reads as http::failure_text: German, curl's words in parentheses.

struct ServerRequest {
  std::string method;
  std::string url;
  std::string authorization;             // the value of the Authorization header
  std::optional<std::string> json_body;  // sent with Content-Type "application/json"

  // base_url(server_url) + path, with the server key as basic credentials.
  static ServerRequest with_key(std::string method, std::string_view server_url, std::string_view path,
                                std::string_view server_key, std::optional<std::string> json_body = std::nullopt);
  // base_url(server_url) + path, with the session token as bearer credentials.
  static ServerRequest with_session(std::string method, std::string_view server_url, std::string_view path,
                                    std::string_view session_token,
                                    std::optional<std::string> json_body = std::nullopt);
};

struct ServerFailure;

// No answer came, or a server error (5xx) rather than a refusal.
inline bool is_server_away(bool no_response, int status) { return no_response || (status >= 500 && status <= 599); }

// Why a request to the game server gave no usable answer.
struct RequestError {
  enum class Kind : std::uint8_t {
    NoResponse,      // not sent, or no answer came; `text`: http::failure_text of the transport failure
    ErrorStatus,     // answered outside 200-299; `text`: http_error_message of the answer
    UnreadableBody,  // answered 200-299, but the body is unreadable or no valid record; `text` says why
  };
  Kind kind = Kind::NoResponse;
  int status = 0;  // the status of an ErrorStatus answer
  std::string text;

  // The text for the page: `no_response` + text, the server's own text, or
  // `unreadable` + text, by kind.
  std::string message(std::string_view no_response, std::string_view unreadable) const;

  bool server_away() const { return is_server_away(kind == Kind::NoResponse, kind == Kind::ErrorStatus ? status : 0); }

  // The same text as a failure of the call, keeping kind and status.
  std::unexpected<ServerFailure> failure(std::string_view no_response, std::string_view unreadable) const;
};

template <class T>
using RequestResult = std::expected<T, RequestError>;

// A failed call to the game server as it travels up to the command.
struct ServerFailure {
  enum class Kind : std::uint8_t {
    NoResponse,      // no answer came
    ErrorStatus,     // answered outside 200-299 (`status`)
    UnreadableBody,  // answered 200-299 with a body that is no valid reply
    Refused,         // the reply was read and says no, or says nothing usable
  };
  Kind kind = Kind::Refused;
  int status = 0;
  std::string text;  // what the page shows

  // The server refused the session token.
  bool session_refused() const { return kind == Kind::ErrorStatus && status == 401; }
  // No answer, or a server error (5xx) rather than a refusal.
  bool server_away() const { return is_server_away(kind == Kind::NoResponse, kind == Kind::ErrorStatus ? status : 0); }
};

template <class T>
using ServerResult = std::expected<T, ServerFailure>;
using ServerStatus = std::expected<void, ServerFailure>;

// A reply that was read and refuses, with the page's text.
inline std::unexpected<ServerFailure> refused(std::string text) {
  return std::unexpected(ServerFailure{ServerFailure::Kind::Refused, 0, std::move(text)});
}

// Sends the request; answers the body of a 200-299 answer. An answer beyond
// kMaxReplyBytes is broken off: unreadable, or an error answer without text.
boost::asio::awaitable<RequestResult<std::string>> send_request(http::Client& http, ServerRequest request);

// The body of an answer read as T (json::read); a reader failure is an
// UnreadableBody, a failed request stays as it was.
template <class T>
RequestResult<T> read_body(RequestResult<std::string> body) {
  if (!body) return std::unexpected(std::move(body.error()));
  auto value = json::read<T>(*body);
  if (!value) return std::unexpected(RequestError{RequestError::Kind::UnreadableBody, 0, value.error().text()});
  return std::move(*value);
}

}  // namespace vb::server

namespace vb {

// Where a failure of the game server reaches the page, only its text is left.
inline std::unexpected<std::string> fail(server::ServerFailure failure) {
  return std::unexpected(std::move(failure.text));
}

}  // namespace vb
