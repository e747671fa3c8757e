/*
 * Helpers for talking to the game server over HTTP. They normalise the address, build basic or
 * bearer credentials, normalise roles, and pull an error text out of a refused answer. RPCs are
 * posted with a doubly encoded JSON body and read back through RpcEnvelope, and call_rpc_action
 * builds on call_rpc to turn an ok/error payload into a status. Notifications are deleted by id
 * through a query string.
 */
#include "server/client.hpp"

#include <utility>

#include "base/crypto.hpp"
#include "base/http/form.hpp"
#include "base/json/parse.hpp"
#include "base/json/write.hpp"
#include "base/text.hpp"
#include "server/request.hpp"

namespace vb::server {

std::string base_url(std::string_view server_url) {
  auto url = text::trim(server_url);
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::string basic_auth_header(std::string_view server_key) {
  // The key is trimmed before the colon is appended, so " k " and "k" give the same header.
  std::string credentials(text::trim(server_key));
  credentials += ':';
  return "Basic " + crypto::base64_encode(credentials);
}

std::string bearer_header(std::string_view session_token) { return "Bearer " + std::string(session_token); }

std::string normalize_role(std::string_view role) {
  auto lowered = text::ascii_lower(text::trim(role));
  // Compared after trimming and lower-casing, so " Admin " returns "admin".
  if (lowered == "moderator" || lowered == "tester" || lowered == "admin") return lowered;
  return std::string(kDefaultRole);
}

std::string http_error_message(const http::Response& response) {
  std::string body = response.text();
  if (auto doc = json::parse(body)) {
    // A string message wins even when it is empty; any other type, or a body that is not JSON,
    // falls through to the raw text.
    if (const auto* message = doc->find("message"); message && message->is_string()) return *message->if_string();
  }
  if (!text::is_blank(body)) return body;
  return "Nakama HTTP " + std::to_string(response.status);
}

// The payload is written with sorted members and then quoted once more: {"b":1,"a":2} is sent as
// the JSON string "{\"a\":2,\"b\":1}".
std::string rpc_request_body(const json::Value& payload) { return json::quote(json::write_sorted(payload)); }

boost::asio::awaitable<ServerResult<std::string>> call_rpc(http::Client& http, std::string server_url,
                                                     std::string session_token, std::string rpc_id,
                                                     json::Value payload) {
  auto request = ServerRequest::with_session("POST", server_url, "/v2/rpc/" + rpc_id, session_token,
                                             rpc_request_body(payload));
  auto reply = co_await send_request(http, std::move(request));
  auto envelope = read_body<RpcEnvelope>(std::move(reply));
  // The first prefix names the RPC for a failed request, and the second goes before the reader's
  // text when the envelope is unreadable.
  if (!envelope) co_return envelope.error().failure("RPC " + rpc_id + " fehlgeschlagen: ", "Ungueltige RPC-Antwort: ");
  co_return std::move(envelope->payload);
}

boost::asio::awaitable<ServerStatus> call_rpc_action(http::Client& http, std::string server_url, std::string session_token,
                                               std::string rpc_id, json::Value payload) {
  auto text = co_await call_rpc(http, std::move(server_url), std::move(session_token), std::move(rpc_id),
                                std::move(payload));
  if (!text) co_return pass_on(text);
  auto action = json::read<RpcActionResponse>(*text);
  // A payload that is not an RpcActionResponse is a refusal carrying the reader's text.
  if (!action) co_return refused(action.error().text());
  if (action->ok) co_return ServerStatus{};
  if (!action->error.empty()) co_return refused(std::move(action->error));
  co_return refused("Aktion fehlgeschlagen.");
}

boost::asio::awaitable<ServerStatus> delete_notification(http::Client& http, std::string server_url,
                                                   std::string session_token, std::string notification_id) {
  auto id = text::trim(notification_id);
  // A blank or white-space-only id succeeds without any request.
  if (id.empty()) co_return ServerStatus{};
  // form_query encodes the id, so characters that are special in a query cannot split it.
  auto request = ServerRequest::with_session(
      "DELETE", server_url, "/v2/notification?" + http::form_query({{"ids", std::string(id)}}), session_token);
  auto reply = co_await send_request(http, std::move(request));
  // The body of a success is not read, so one that breaks off still counts.
  if (!reply && reply.error().kind != RequestError::Kind::UnreadableBody)
    co_return reply.error().failure("Loeschen fehlgeschlagen: ", "");
  co_return ServerStatus{};
}

}  // namespace vb::server
