// The fake game server's sessions behave as a real server's do, so that the
// launcher's tests meet expiring tokens: signed JWTs, refused once expired or
// revoked, renewed with the refresh token while that lives, refused to a
// banned account, and after a restart of the server that signed them valid
// or, as on a real server, forgotten.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "server/auth.hpp"
#include "server/client.hpp"
#include "support/fake_session_token.hpp"
#include "support/server_fixture.hpp"

namespace vb::test {
namespace {

using std::chrono::seconds;

class FakeServerSessionsTest : public ServerTest {
 protected:
  Result<std::string> profile(const std::string& token) {
    return text_of(run(server::call_rpc(*http, server.url(), token, "get_my_profile", json::Object{})));
  }
  server::RequestResult<server::AuthTokens> refresh(const std::string& refresh_token) {
    return run(server::refresh_session(*http, server.url(), FakeGameServer::kDefaultServerKey, refresh_token));
  }
};

TEST_F(FakeServerSessionsTest, TokensAreSignedJwtsWithTheUsersClaims) {
  auto [token, refresh_token] = server.issue_session(test_player().user_id);
  const auto now = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto claims = verify_session_token(FakeGameServerOptions{}.token_key, token, now);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->user_id, test_player().user_id);
  EXPECT_EQ(claims->username, test_player().username);
  EXPECT_EQ(claims->token_id.size(), 36u);
  EXPECT_EQ(claims->expires_at - claims->issued_at, 3600);
  // Each token answers only to its own key: a refresh token is no session token.
  EXPECT_FALSE(verify_session_token(FakeGameServerOptions{}.token_key, refresh_token, now));
  EXPECT_FALSE(server.user_for_token(refresh_token));
  // One changed byte in the payload breaks the signature.
  std::string forged = token;
  forged[forged.find('.') + 5] ^= 1;
  EXPECT_FALSE(server.user_for_token(forged));
}

TEST_F(FakeServerSessionsTest, AnExpiredSessionIsRenewedUntilTheRefreshTokenExpires) {
  server.set_token_lifetimes(seconds(60), seconds(3600));
  auto [token, refresh_token] = server.issue_session(test_player().user_id);
  ASSERT_TRUE(profile(token));

  server.advance_clock(seconds(60));
  EXPECT_EQ(profile(token).error(), "Auth token invalid");
  const auto renewed = refresh(refresh_token);
  ASSERT_TRUE(renewed) << renewed.error().text;
  EXPECT_TRUE(profile(renewed->token));

  server.advance_clock(seconds(3600));
  const auto refused = refresh(renewed->refresh_token);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 401);
  EXPECT_EQ(refused.error().text, "Refresh token invalid or expired.");
}

TEST_F(FakeServerSessionsTest, RevokedSessionsAreRefusedAndLaterOnesAccepted) {
  auto [token, refresh_token] = server.issue_session(test_player().user_id);
  server.revoke_sessions(test_player().user_id);
  EXPECT_FALSE(profile(token));
  EXPECT_FALSE(refresh(refresh_token));
  EXPECT_TRUE(profile(server.issue_session(test_player().user_id).first));
}

TEST_F(FakeServerSessionsTest, ARestartKeepsOrForgetsTheTokensAsTold) {
  auto [token, refresh_token] = server.issue_session(test_player().user_id);
  for (bool survive : {true, false}) {
    FakeGameServer restarted(FakeGameServerOptions{.sessions_survive_restart = survive});
    restarted.add_user(test_player());
    EXPECT_EQ(restarted.user_for_token(token).has_value(), survive);
    auto renewed = run(server::refresh_session(*http, restarted.url(), FakeGameServer::kDefaultServerKey, refresh_token));
    EXPECT_EQ(renewed.has_value(), survive);
    // What the restarted server issues itself it knows.
    EXPECT_TRUE(restarted.user_for_token(restarted.issue_session(test_player().user_id).first));
  }
}

TEST_F(FakeServerSessionsTest, ABannedAccountCanNeitherSignInNorRefresh) {
  auto [token, refresh_token] = server.issue_session(test_player().user_id);
  server.update_user(test_player().user_id, [](FakeUser& u) { u.banned = true; });
  auto signed_in = run(server::authenticate_email(*http, server.url(), FakeGameServer::kDefaultServerKey,
                                                  test_player().email, test_player().password));
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().text, "User account banned.");
  EXPECT_EQ(signed_in.error().status, 403);
  const auto refused = refresh(refresh_token);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 403);
  EXPECT_EQ(refused.error().text, "User account banned.");
}

}  // namespace
}  // namespace vb::test
