/*
 * Sign-in by e-mail and session refresh against the server's account endpoints. Both POST a JSON
 * body with the server key as basic credentials through send_request and read AuthTokens from the
 * answer. authenticate_email checks the address and the password locally first and sends nothing
 * when either check fails.
 */
#include "server/auth.hpp"

#include <algorithm>
#include <utility>

#include "base/json/write.hpp"
#include "base/text.hpp"
#include "server/client.hpp"
#include "server/request.hpp"

namespace vb::server {

namespace {

// Unicode scalar values of valid UTF-8: every byte that does not continue a
// sequence starts one.
std::size_t count_characters(std::string_view utf8) {
  // Counts the bytes that are not of the form 10xxxxxx: "äbc" is 4 bytes, but only 3 of them start
  // a character.
  return static_cast<std::size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

Result<AuthTokens> parse_auth_tokens(std::string_view body) {
  auto tokens = json::read<AuthTokens>(body);
  if (!tokens) return fail(tokens.error().text());
  return std::move(*tokens);
}

boost::asio::awaitable<ServerResult<AuthTokens>> authenticate_email(http::Client& http, std::string server_url,
                                                              std::string server_key, std::string email,
                                                              std::string password) {
  auto address = text::trim(email);
  // Only the presence of "@" is checked, after trimming, so "a@" passes.
  if (address.find('@') == std::string_view::npos) co_return refused(kInvalidEmail);
  // Counted in characters, not bytes, and untrimmed: seven umlauts are 14 bytes but still fail.
  if (count_characters(password) < 8) co_return refused(kPasswordTooShort);

  // Sends the trimmed address but the password exactly as given.
  auto body = json::ObjectBuilder().set("email", std::string(address)).set("password", password).dump();
  auto request = ServerRequest::with_key("POST", server_url, "/v2/account/authenticate/email?create=false",
                                         server_key, std::move(body));
  auto reply = co_await send_request(http, std::move(request));
  auto tokens = read_body<AuthTokens>(std::move(reply));
  // The first prefix goes before the description of a sign-in that got no answer, and the second
  // before the reader's text when the answer was unreadable.
  if (!tokens)
    co_return tokens.error().failure(kSignInUnreachable, "Ungueltige Auth-Antwort: ");
  co_return std::move(*tokens);
}

boost::asio::awaitable<RequestResult<AuthTokens>> refresh_session(http::Client& http, std::string server_url,
                                                                  std::string server_key, std::string refresh_token) {
  auto body = json::ObjectBuilder().set("token", std::move(refresh_token)).dump();
  auto request = ServerRequest::with_key("POST", server_url, "/v2/account/session/refresh", server_key,
                                         std::move(body));
  auto reply = co_await send_request(http, std::move(request));
  // No text is built here; the request or reader failure is passed on unchanged in the result.
  co_return read_body<AuthTokens>(std::move(reply));
}

}  // namespace vb::server
