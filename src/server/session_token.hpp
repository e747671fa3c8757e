// What the launcher reads of a session token itself: when it expires. The
// game server's tokens are JWTs whose payload carries `exp` (and `iat`) in
// unix seconds; the launcher reads them without checking the signature, only
// to renew the session before the server refuses the token. A token that is
// not such a JWT is used until the server refuses it.
#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace vb::server {

struct TokenTimes {
  std::chrono::sys_seconds expires;
  std::optional<std::chrono::sys_seconds> issued;
};

// `exp` (and `iat` when present) of a JWT's payload; nothing when the token is
// not three dot-separated Base64url parts whose middle one is a JSON object
// with an integer `exp`.
std::optional<TokenTimes> token_times(std::string_view token);

// How long before its `exp` a token counts as spent: 5 s, or half the token's
// lifetime when that is shorter (a token issued for 4 s is renewed after 2 s).
std::chrono::seconds renewal_margin(const TokenTimes& times);

// True when the token's `exp` has passed or falls within renewal_margin of
// `now`; false for a token without a readable `exp`.
bool token_spent(std::string_view token,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace vb::server
