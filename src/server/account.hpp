// The account update of the signed-in player: the avatar choice.
#pragma once
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/result.hpp"
#include "server/request.hpp"

namespace vb::server {

// PUT "/v2/account" with {"avatar_url": avatar} as the bearer of the session
// token; the answer's body is not read. No response: "Profilbild konnte nicht
// gespeichert werden: <cause>"; a refusal: its http_error_message.
boost::asio::awaitable<ServerStatus> update_avatar(http::Client& http, std::string server_url, std::string session_token,
                                             std::string avatar);

}  // namespace vb::server
