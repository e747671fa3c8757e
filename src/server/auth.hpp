// The two exchanges that yield a session: e-mail sign-in and session refresh,
// both with the server key as basic credentials, both answering AuthTokens.
#pragma once
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "base/result.hpp"
#include "server/request.hpp"

namespace vb::server {

struct AuthTokens {
  std::string token;          // the session token
  std::string refresh_token;  // the refresh token
};
constexpr auto json_record(json::tag<AuthTokens>) {
  return json::record<AuthTokens>("AuthTokens", json::required("token", &AuthTokens::token),
                                  json::required("refresh_token", &AuthTokens::refresh_token));
}

// The body of an authentication or refresh answer; a failure is the reader's
// description with its position.
Result<AuthTokens> parse_auth_tokens(std::string_view body);

inline constexpr const char* kInvalidEmail = "Bitte eine gueltige E-Mail-Adresse eingeben.";
inline constexpr const char* kPasswordTooShort = "Das Passwort muss mindestens 8 Zeichen lang sein.";
// Before the HTTP client's description of a sign-in that got no answer.
inline constexpr const char* kSignInUnreachable = "Verbindung zu Nakama fehlgeschlagen: ";

// Checks the e-mail address (trimmed, must hold "@") and the password (at
// least 8 characters, untrimmed), then signs in with them.
boost::asio::awaitable<ServerResult<AuthTokens>> authenticate_email(http::Client& http, std::string server_url,
                                                              std::string server_key, std::string email,
                                                              std::string password);

// Exchanges the refresh token (sent exactly as stored) for a new session.
// The failure's kind tells a server that is away (no answer, 5xx) from one
// that refused or garbled the exchange.
boost::asio::awaitable<RequestResult<AuthTokens>> refresh_session(http::Client& http, std::string server_url,
                                                                  std::string server_key, std::string refresh_token);

}  // namespace vb::server
