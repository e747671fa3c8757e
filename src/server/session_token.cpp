#include "server/session_token.hpp"

#include <algorithm>
#include <cstdint>

#include "base/crypto.hpp"
#include "base/json/parse.hpp"

namespace vb::server {

namespace {

constexpr std::chrono::seconds kLongestMargin{5};

std::optional<std::chrono::sys_seconds> unix_seconds(const json::Value* value) {
  const std::int64_t* seconds = value ? value->if_int64() : nullptr;
  if (seconds == nullptr) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(*seconds));
}

}  // namespace

std::optional<TokenTimes> token_times(std::string_view token) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const auto second_dot = token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos)
    return std::nullopt;
  auto payload = crypto::base64url_decode(token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!payload) return std::nullopt;
  auto claims = json::parse(*payload);
  if (!claims || !claims->is_object()) return std::nullopt;
  auto expires = unix_seconds(claims->find("exp"));
  if (!expires) return std::nullopt;
  return TokenTimes{*expires, unix_seconds(claims->find("iat"))};
}

std::chrono::seconds renewal_margin(const TokenTimes& times) {
  if (!times.issued || *times.issued >= times.expires) return kLongestMargin;
  // The lifetime in unsigned arithmetic: `exp` and `iat` are the token's own
  // numbers and may lie as far apart as 64 bits allow.
  const std::uint64_t lifetime = static_cast<std::uint64_t>(times.expires.time_since_epoch().count()) -
                                 static_cast<std::uint64_t>(times.issued->time_since_epoch().count());
  return std::min(kLongestMargin, std::chrono::seconds(static_cast<std::int64_t>(lifetime / 2)));
}

bool token_spent(std::string_view token, std::chrono::system_clock::time_point now) {
  auto times = token_times(token);
  if (!times) return false;
  // Compared in whole seconds: `exp` may be any 64-bit number, and in the
  // clock's own finer unit a far one overflows. `now` plus the few seconds of
  // margin stays far inside the range.
  const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
  return now_s + renewal_margin(*times) >= times->expires;
}

}  // namespace vb::server
