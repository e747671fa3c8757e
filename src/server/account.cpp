#include "server/account.hpp"

#include <utility>

#include "base/json/write.hpp"
#include "server/client.hpp"

namespace vb::server {

boost::asio::awaitable<Status> update_avatar(http::Client& http, std::string server_url, std::string session_token,
                                             std::string avatar) {
  http::Request request;
  request.method = "PUT";
  request.url = base_url(server_url) + "/v2/account";
  request.headers = {{"Authorization", bearer_header(session_token)}, {"Content-Type", "application/json"}};
  request.body = json::ObjectBuilder().set("avatar_url", std::move(avatar)).dump();
  auto response = co_await http.request(std::move(request));
  if (!response) co_return fail("Profilbild konnte nicht gespeichert werden: " + response.error());
  if (response->status < 200 || response->status > 299) co_return fail(http_error_message(*response));
  co_return Status{};
}

}  // namespace vb::server
