/*
 * Builds game-server requests from an address, a path and credentials, and sends them through the
 * HTTP client. Each outcome is sorted into a body or one of three RequestError kinds, and a
 * RequestError can then become the page's text or a ServerFailure. Both factories go through
 * make_request and differ only in the Authorization header. send_request adds the reply cap and
 * the shared wait limits, plus the JSON content type when there is a body.
 */
#include "server/request.hpp"

#include "server/client.hpp"

namespace vb::server {

namespace {

// Inclusive at both ends: 200 and 299 count as success, 300 does not.
bool is_success(int status) { return status >= 200 && status <= 299; }

ServerRequest make_request(std::string method, std::string_view server_url, std::string_view path,
                           std::string authorization, std::optional<std::string> json_body) {
  // The path is appended directly to base_url's result, with no separator added here.
  return ServerRequest{std::move(method), base_url(server_url) + std::string(path), std::move(authorization),
                       std::move(json_body)};
}

}  // namespace

ServerRequest ServerRequest::with_key(std::string method, std::string_view server_url, std::string_view path,
                                      std::string_view server_key, std::optional<std::string> json_body) {
  return make_request(std::move(method), server_url, path, basic_auth_header(server_key), std::move(json_body));
}

ServerRequest ServerRequest::with_session(std::string method, std::string_view server_url, std::string_view path,
                                          std::string_view session_token, std::optional<std::string> json_body) {
  return make_request(std::move(method), server_url, path, bearer_header(session_token), std::move(json_body));
}

std::string RequestError::message(std::string_view no_response, std::string_view unreadable) const {
  // ErrorStatus keeps the server's own text without a prefix; UnreadableBody leaves the switch so
  // that every path reaches a return.
  switch (kind) {
    case Kind::NoResponse: return std::string(no_response) + text;
    case Kind::ErrorStatus: return text;
    case Kind::UnreadableBody: break;
  }
  return std::string(unreadable) + text;
}

std::unexpected<ServerFailure> RequestError::failure(std::string_view no_response,
                                                     std::string_view unreadable) const {
  // Indexed by the numeric value of RequestError::Kind, so this table must list the kinds in that
  // enum's order: NoResponse 0, ErrorStatus 1, UnreadableBody 2. Refused has no RequestError
  // counterpart.
  static constexpr ServerFailure::Kind kKinds[] = {ServerFailure::Kind::NoResponse, ServerFailure::Kind::ErrorStatus,
                                                   ServerFailure::Kind::UnreadableBody};
  return std::unexpected(
      ServerFailure{kKinds[static_cast<std::size_t>(kind)], status, message(no_response, unreadable)});
}

boost::asio::awaitable<RequestResult<std::string>> send_request(http::Client& http, ServerRequest request) {
  http::Request out;
  out.method = std::move(request.method);
  out.url = std::move(request.url);
  out.headers = {{"Authorization", std::move(request.authorization)}};
  out.max_body = kMaxReplyBytes;
  // Applies the shared connect and silence limits, so a server that stalls ends as a NoResponse
  // failure.
  http::limit_waits(out);
  // The content type is added only with a body, so a GET without a body carries only the
  // Authorization header.
  if (request.json_body) {
    out.headers.push_back({"Content-Type", "application/json"});
    out.body = std::move(*request.json_body);
  }
  auto response = co_await http.request(std::move(out));
  if (!response) {
    const auto& error = response.error();
    if (error.kind == http::Error::Kind::NoResponse)
      co_return std::unexpected(RequestError{RequestError::Kind::NoResponse, 0, http::failure_text(error)});
    // A transport failure that still came with a 2xx status means the body itself broke off, for
    // example past kMaxReplyBytes, so it counts as unreadable rather than absent.
    if (is_success(error.status))
      co_return std::unexpected(RequestError{RequestError::Kind::UnreadableBody, 0, http::failure_text(error)});
    // An error answer whose body broke off is read as one with an empty body.
    response = http::Response{error.status, {}, {}};
  }
  // A 401, for example, becomes ErrorStatus with status 401, which ServerFailure::session_refused
  // later recognises.
  if (!is_success(response->status))
    co_return std::unexpected(RequestError{RequestError::Kind::ErrorStatus, response->status, http_error_message(*response)});
  co_return std::move(response->body);
}

}  // namespace vb::server
