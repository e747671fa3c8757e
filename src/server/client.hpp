// The launcher's client of the game server's HTTP API: request URLs and
// credentials, RPC calls, the error text of a failed answer, and deleting a
// notification. Nothing here keeps state, retries or logs; every request goes
// through send_request (server/request.hpp) and the process's one HTTP client.
#pragma once
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/result.hpp"
#include "server/request.hpp"

namespace vb::server {

// The reply body of every RPC: `payload` is the RPC's own reply as JSON text.
struct RpcEnvelope {
  std::string payload;
};
constexpr auto json_record(json::tag<RpcEnvelope>) {
  return json::record<RpcEnvelope>("RpcEnvelope", json::required("payload", &RpcEnvelope::payload));
}

// The payload of the RPCs that only report success or refusal.
struct RpcActionResponse {
  bool ok = false;
  std::string error;
};
constexpr auto json_record(json::tag<RpcActionResponse>) {
  return json::record<RpcActionResponse>("RpcActionResponse", json::field("ok", &RpcActionResponse::ok),
                                         json::field("error", &RpcActionResponse::error));
}

// Defaults that several server records share for absent members.
inline constexpr std::string_view kDefaultRole = "player";
inline constexpr std::string_view kDefaultJoinMode = "ask";

// The server address trimmed, with every trailing "/" removed (may be empty).
std::string base_url(std::string_view server_url);

// "Basic " + Base64 of the trimmed server key followed by ":".
std::string basic_auth_header(std::string_view server_key);

// "Bearer " + the session token, unchanged.
std::string bearer_header(std::string_view session_token);

// The role trimmed and ASCII lower-cased when it is "moderator", "tester" or
// "admin"; "player" for anything else.
std::string normalize_role(std::string_view role);

// The error text of an answer whose status is outside 200-299: the JSON body's
// `message` when it is a string (also an empty one), else the body text when
// not blank, else "Nakama HTTP <status>". Never fails.
std::string http_error_message(const http::Response& response);

// The body of an RPC request: the payload written compact with object members
// in ascending byte order, that text sent once more as one JSON string.
std::string rpc_request_body(const json::Value& payload);

// Posts one RPC with the session token as bearer credentials; answers the
// `payload` text of the reply's RpcEnvelope.
boost::asio::awaitable<ServerResult<std::string>> call_rpc(http::Client& http, std::string server_url,
                                                     std::string session_token, std::string rpc_id,
                                                     json::Value payload);

// call_rpc for an RPC answering an RpcActionResponse: succeeds when `ok` is
// true, else fails with `error`, or "Aktion fehlgeschlagen." when it is empty.
boost::asio::awaitable<ServerStatus> call_rpc_action(http::Client& http, std::string server_url, std::string session_token,
                                               std::string rpc_id, json::Value payload);

// Deletes one server notification by its trimmed id; a blank id sends
// nothing and succeeds.
boost::asio::awaitable<ServerStatus> delete_notification(http::Client& http, std::string server_url,
                                                   std::string session_token, std::string notification_id);

}  // namespace vb::server
