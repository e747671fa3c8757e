// Reading a session token's expiry: the server's JWTs and what is not one.
#include "server/session_token.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"

namespace vb::server {
namespace {

using namespace std::chrono;

// Encodes one token segment as unpadded Base64url: standard Base64 with '+' and '/' turned into
// '-' and '_', and every trailing '=' removed.
std::string part(std::string_view json) {
  auto text = crypto::base64_encode(json);
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (text.ends_with('=')) text.pop_back();
  return text;
}

// Builds a three-part token whose signature is a literal, since only the claims are read for the
// times.
std::string jwt(std::string_view claims) { return part(R"({"alg":"HS256","typ":"JWT"})") + "." + part(claims) + ".sig"; }

// A token yields times only with exactly three dot-separated parts, claims that decode to an
// object, and an integer exp. iat is optional. A string exp, a missing exp, an array of claims or
// an undecodable middle part gives no times.
TEST(SessionToken, ReadsExpiryOfJwtsOnly) {
  struct Case {
    std::string token;
    std::optional<std::int64_t> exp;
    std::optional<std::int64_t> iat;
  } cases[] = {
      {jwt(R"({"tid":"t","uid":"u","usn":"n","vrs":{},"exp":1700000060,"iat":1700000000})"), 1700000060, 1700000000},
      {jwt(R"({"exp":1700000060})"), 1700000060, std::nullopt},
      // "ü" in a claim gives "-" and "_" in the Base64url text.
      {jwt(R"({"usn":"ü?>","exp":5})"), 5, std::nullopt},
      {jwt(R"({"exp":"1700000060"})"), std::nullopt, std::nullopt},
      {jwt(R"({"iat":1})"), std::nullopt, std::nullopt},
      {jwt("[1]"), std::nullopt, std::nullopt},
      {"opaque-token", std::nullopt, std::nullopt},
      {"a.b", std::nullopt, std::nullopt},
      {"a.!!!!.c", std::nullopt, std::nullopt},
      {jwt(R"({"exp":5})") + ".extra", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto times = token_times(c.token);
    ASSERT_EQ(times.has_value(), c.exp.has_value()) << c.token;
    if (!times) continue;
    // expires counts whole seconds since the epoch, so it compares directly with the claim.
    EXPECT_EQ(times->expires.time_since_epoch().count(), *c.exp) << c.token;
    EXPECT_EQ(times->issued.has_value(), c.iat.has_value()) << c.token;
    if (c.iat) EXPECT_EQ(times->issued->time_since_epoch().count(), *c.iat) << c.token;
  }
}

// The 60 s token is spent from 5 s before expiry, while the 4 s one is spent only from 2 s before,
// so the margin is smaller for short-lived tokens. A token without readable times is never spent,
// even 1000 hours later.
TEST(SessionToken, SpentWithinTheMarginBeforeExpiry) {
  const sys_seconds exp{seconds(1'700'000'060)};
  const auto token = jwt(R"({"exp":1700000060,"iat":1700000000})");
  const auto short_lived = jwt(R"({"exp":1700000060,"iat":1700000056})");  // issued for 4 s
  EXPECT_FALSE(token_spent(token, exp - seconds(6)));
  EXPECT_TRUE(token_spent(token, exp - seconds(5)));
  EXPECT_TRUE(token_spent(token, exp + seconds(1)));
  EXPECT_FALSE(token_spent(short_lived, exp - seconds(3)));
  EXPECT_TRUE(token_spent(short_lived, exp - seconds(2)));
  EXPECT_FALSE(token_spent("opaque", exp + hours(1000)));
}

// `exp` and `iat` are whatever the token says; far ones must neither overflow
// nor read as spent (which would renew before every request).
TEST(SessionToken, FarExpiryIsNotSpentNorFarPastOneLive) {
  // Claims at the ends of the int64 range must give a plain answer. Expiry at the maximum is not
  // spent, whatever iat is, and expiry at the minimum is spent. An exp 4 s after now is still
  // spent when iat at the minimum makes exp minus iat too large for int64.
  const sys_seconds now{seconds(1'700'000'000)};
  const struct {
    std::string claims;
    bool spent;
  } cases[] = {
      {R"({"exp":9200000000})", false},
      {R"({"exp":10000000000})", false},
      {R"({"exp":10000000000,"iat":1700000000})", false},
      {R"({"exp":9223372036854775807})", false},
      {R"({"exp":9223372036854775807,"iat":-9223372036854775808})", false},
      {R"({"exp":9223372036854775807,"iat":9223372036854775806})", false},
      {R"({"exp":-9223372036854775808})", true},
      {R"({"exp":-9223372036854775808,"iat":-9223372036854775808})", true},
      {R"({"exp":1700000004,"iat":-9223372036854775808})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token_spent(jwt(c.claims), now), c.spent) << c.claims;
    // The one-argument form reads the current clock; each case must give the same answer there as
    // at the fixed now.
    EXPECT_EQ(token_spent(jwt(c.claims)), c.spent) << c.claims << " at the clock's now";
  }
}

}  // namespace
}  // namespace vb::server
