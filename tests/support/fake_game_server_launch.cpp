// The server module's launch ticket, as the fake game server issues it.
#include <atomic>
#include <string>

#include <boost/json.hpp>

#include "fake_game_server.hpp"

namespace vb::test {

// Checks only that the payload is a JSON object whose "build_version" and "launcher_version" are
// strings, without comparing their values. It then answers error code 5 for a user the server no
// longer has and a refusal for a banned one. Otherwise it answers {"ok":true,"ticket":...}.
RpcResult launch_ticket_reply(const FakeGameServer& server, const RpcCall& call) {
  static std::atomic<int> issued{0};
  boost::system::error_code ec;
  auto request = boost::json::parse(call.payload, ec);
  const auto* object = !ec ? request.if_object() : nullptr;
  const auto* build = object ? object->if_contains("build_version") : nullptr;
  const auto* launcher = object ? object->if_contains("launcher_version") : nullptr;
  if (!build || !build->is_string() || !launcher || !launcher->is_string()) {
    return rpc_refusal("Ungueltige Startticket-Anfrage.");
  }
  auto user = server.user(call.user_id);
  if (!user) return rpc_error("Account existiert nicht mehr.", 5);
  if (user->banned) return rpc_refusal("Konto gesperrt.");
  // The counter is shared by every call in this process and starts at 0, so the first ticket for
  // user "u1" is "ticket-1-u1". Numbering starts again at 1 when the program restarts.
  const std::string ticket = "ticket-" + std::to_string(++issued) + "-" + call.user_id;
  return {.payload = boost::json::serialize(boost::json::object{{"ok", true}, {"ticket", ticket}})};
}

}  // namespace vb::test
