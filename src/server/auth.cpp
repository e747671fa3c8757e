#include "server/auth.hpp"

#include <algorithm>
#include <utility>

#include "base/json/write.hpp"
#include "base/text.hpp"
#include "server/client.hpp"

namespace vb::server {

namespace {

// Unicode scalar values of valid UTF-8: every byte that does not continue a
// sequence starts one.
std::size_t count_characters(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// POSTs a JSON body with the server key as basic credentials.
boost::asio::awaitable<Result<http::Response>> post_with_server_key(http::Client& http, std::string url,
                                                                    std::string server_key, std::string body) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Authorization", basic_auth_header(server_key)}, {"Content-Type", "application/json"}};
  request.body = std::move(body);
  co_return co_await http.request(std::move(request));
}

}  // namespace

Result<AuthTokens> parse_auth_tokens(std::string_view body) {
  auto tokens = json::read<AuthTokens>(body);
  if (!tokens) return fail(tokens.error().text());
  return std::move(*tokens);
}

boost::asio::awaitable<Result<AuthTokens>> authenticate_email(http::Client& http, std::string server_url,
                                                              std::string server_key, std::string email,
                                                              std::string password) {
  auto address = text::trim(email);
  if (address.find('@') == std::string_view::npos) co_return fail(kInvalidEmail);
  if (count_characters(password) < 8) co_return fail(kPasswordTooShort);

  auto body = json::ObjectBuilder().set("email", std::string(address)).set("password", password).dump();
  auto response = co_await post_with_server_key(
      http, base_url(server_url) + "/v2/account/authenticate/email?create=false", server_key, std::move(body));
  if (!response) co_return fail("Verbindung zu Nakama fehlgeschlagen: " + response.error());
  if (response->status < 200 || response->status > 299) co_return fail(http_error_message(*response));
  auto tokens = parse_auth_tokens(response->body);
  if (!tokens) co_return fail("Ungueltige Auth-Antwort: " + tokens.error());
  co_return std::move(*tokens);
}

boost::asio::awaitable<Result<AuthTokens>> refresh_session(http::Client& http, std::string server_url,
                                                           std::string server_key, std::string refresh_token) {
  auto body = json::ObjectBuilder().set("token", std::move(refresh_token)).dump();
  auto response = co_await post_with_server_key(http, base_url(server_url) + "/v2/account/session/refresh",
                                                server_key, std::move(body));
  if (!response) co_return fail("Sitzung konnte nicht erneuert werden: " + response.error());
  if (response->status < 200 || response->status > 299) co_return fail(http_error_message(*response));
  co_return parse_auth_tokens(response->body);
}

}  // namespace vb::server
