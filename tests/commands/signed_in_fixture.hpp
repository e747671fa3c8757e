// A player signed in against the fake game server (with the game's social
// module and the three demo players), for the commands that need a session:
// the managed state as sign-in leaves it, and the RPCs as the server saw them.
#pragma once
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "base/json/parse.hpp"
#include "base/json/write.hpp"
#include "base/result.hpp"
#include "support/fake_game_server.hpp"
#include "support/fake_game_server_social.hpp"
#include "support/server_fixture.hpp"

namespace vb::test {

class SignedInTest : public ServerTest {
 protected:
  SignedInTest() {
    server.add_user(demo_friend());
    server.add_user(demo_admin());
    state.http = http;
    state.settings.update([&](PersistedState& s) { s.server_url = server.url(); });
    sign_in_as(demo_player().user_id);
  }

  void sign_in_as(std::string_view user_id) {
    state.session_token.set(server.issue_session(user_id).first);
    state.session_user_id.set(std::string(user_id));
  }
  void sign_out() {
    state.session_token.set("");
    state.session_user_id.set("");
  }

  // The command's answer as the page receives it: JSON (null for none), or
  // "error: " and the error text.
  template <class T>
  std::string answer(boost::asio::awaitable<Result<T>> task) {
    auto result = run(std::move(task));
    if (!result) return "error: " + result.error();
    if constexpr (std::is_void_v<T>) {
      return "null";
    } else {
      return json::to_json(*result);
    }
  }

  // RPC `id` answers this payload text, whatever it is asked.
  void answer_rpc(std::string id, std::string payload) {
    server.on_rpc(std::move(id), [payload = std::move(payload)](const RpcCall&) { return RpcResult{payload}; });
  }

  // The payload texts of RPC `id` the server received, in order (each
  // request's body is a JSON string holding the payload).
  std::vector<std::string> sent_payloads(std::string_view id) {
    std::vector<std::string> out;
    for (const auto& request : server.requests_to("/v2/rpc/" + std::string(id))) {
      auto body = json::parse(request.body);
      out.push_back(body && body->is_string() ? *body->if_string() : "not a JSON string: " + request.body);
    }
    return out;
  }

  // The last payload of RPC `id`, or "" when it was not called.
  std::string last_payload(std::string_view id) {
    auto sent = sent_payloads(id);
    return sent.empty() ? std::string() : sent.back();
  }

  AppState state;
};

}  // namespace vb::test
