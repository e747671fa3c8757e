#include "server/account.hpp"

#include <utility>

#include "base/json/write.hpp"
#include "server/request.hpp"

namespace vb::server {

boost::asio::awaitable<ServerStatus> update_avatar(http::Client& http, std::string server_url, std::string session_token,
                                             std::string avatar) {
  auto request = ServerRequest::with_session("PUT", server_url, "/v2/account", session_token,
                                             json::ObjectBuilder().set("avatar_url", std::move(avatar)).dump());
  auto reply = co_await send_request(http, std::move(request));
  // The body of a success is not read, so one that breaks off still counts.
  if (!reply && reply.error().kind != RequestError::Kind::UnreadableBody)
    co_return reply.error().failure("Profilbild konnte nicht gespeichert werden: ", "");
  co_return ServerStatus{};
}

}  // namespace vb::server
