// The fake game server as a program, for the end-to-end tests of the window
// and for trying the launcher by hand:
//
//   fake-game-server --port 7350 [--key KEY] [--game-version 1.0.0]
//
// prints "listening on PORT" once it accepts connections and serves the demo
// accounts and the update manifest of the given game version (at
// /updates/manifest.json) until it is terminated. Three seconds after a
// player's realtime connection opens, it pushes that player a new co-op
// invitation; what the game stores for a player (invitations, join requests
// and their answers, friendship requests) is pushed to them at once.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "fake_game_server.hpp"
#include "fake_game_update.hpp"
#include "fake_realtime.hpp"

namespace {

int usage() {
  std::cerr << "usage: fake-game-server [--port N] [--key KEY] [--game-version VERSION]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  std::string key = vb::test::FakeGameServer::kDefaultServerKey;
  std::string game_version = "1.0.0";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--port") {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
    } else if (arg == "--key") {
      key = argv[++i];
    } else if (arg == "--game-version") {
      game_version = argv[++i];
    } else {
      return usage();
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's thread starts

  try {
    vb::test::FakeGameServer server(static_cast<std::uint16_t>(port));
    server.set_server_key(key);
    vb::test::seed_demo_accounts(server);
    vb::test::serve_game_update(server, game_version);
    vb::test::FakeRealtime realtime(server);
    vb::test::push_invitation_after_connect(realtime, std::chrono::seconds(3));
    server.on_notification([&realtime](const std::string& user_id, const vb::test::FakeNotification& notification) {
      realtime.send_text_to(user_id, vb::test::notifications_message({notification}));
    });
    std::cout << "listening on " << server.port() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.on_notification({});  // the realtime endpoint goes first
  } catch (const std::exception& e) {
    std::cerr << "fake-game-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
