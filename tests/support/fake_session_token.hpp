// Session and refresh tokens as a Nakama server issues them: HS256 JSON Web
// Tokens (base64url without padding) whose claims are the token id `tid`,
// the user id `uid`, the username `usn`, the session variables `vrs`
// (left out when there are none), the expiry `exp` and the issue time `iat`,
// both in Unix seconds.
//
// A token is valid while its signature matches the key and its `exp` lies
// after now; nothing else is kept, which is why such tokens outlive a
// restart of the server that signed them.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vb::test {

struct SessionClaims {
  std::string token_id;
  std::string user_id;
  std::string username;
  std::map<std::string, std::string> vars;
  std::int64_t expires_at = 0;  // Unix seconds
  std::int64_t issued_at = 0;   // Unix seconds
};

std::string sign_session_token(std::string_view key, const SessionClaims& claims);

// The claims of a token signed with `key` that has not expired at `now`.
std::optional<SessionClaims> verify_session_token(std::string_view key, std::string_view token, std::int64_t now);

// A random version-4 UUID in its usual text form.
std::string random_uuid();
// Whether the text is a UUID in its usual form (8-4-4-4-12 hex digits).
bool is_uuid(std::string_view text);

// Base64url without padding, as the real server writes tokens and cursors;
// reading refuses padding.
std::string base64url(std::string_view bytes);
std::optional<std::string> from_base64url(std::string_view text);

}  // namespace vb::test
