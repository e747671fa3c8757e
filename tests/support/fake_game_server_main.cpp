// The fake game server as a program, for the end-to-end tests of the window
// and for trying the launcher by hand:
//
//   fake-game-server --port 7350 [--key KEY] [--game-version 1.0.0]
//                    [--token-lifetime SECONDS] [--refresh-lifetime SECONDS]
//                    [--no-demo-invitation] [--forget-sessions-on-restart]
//
// Session tokens live an hour and refresh tokens a week unless told
// otherwise; they are signed JWTs with a fixed key, so they stay valid when
// the program is restarted, until they expire. With
// --forget-sessions-on-restart it refuses every token of an earlier run, as a
// real server does after a restart (it keeps its sessions in memory). It prints "listening on PORT"
// once it accepts connections and serves the demo accounts and the update
// manifest of the given game version (at /updates/manifest.json) until it is
// terminated. Three seconds after a player's first realtime connection opens,
// it stores a new co-op invitation for that player (not with
// --no-demo-invitation: the end-to-end tests make their own); what the game
// stores for a player (invitations, join requests and their answers,
// friendship requests) is pushed to them at once.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>

#include "fake_game_server.hpp"
#include "fake_game_update.hpp"
#include "fake_realtime.hpp"

namespace {

int usage() {
  std::cerr << "usage: fake-game-server [--port N] [--key KEY] [--game-version VERSION]"
               " [--token-lifetime SECONDS] [--refresh-lifetime SECONDS] [--no-demo-invitation]"
               " [--forget-sessions-on-restart]\n";
  return 2;
}

// A whole number in [min, max], or none.
std::optional<long> number_argument(const char* text, long min, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  vb::test::FakeGameServer::Options options;
  options.token_lifetime = std::chrono::hours(1);
  options.refresh_lifetime = std::chrono::hours(24 * 7);
  std::string key = vb::test::FakeGameServer::kDefaultServerKey;
  std::string game_version = "1.0.0";
  bool demo_invitation = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-demo-invitation") {
      demo_invitation = false;
      continue;
    }
    if (arg == "--forget-sessions-on-restart") {
      options.sessions_survive_restart = false;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (arg == "--port") {
      auto port = number_argument(argv[++i], 0, 65535);
      if (!port) return usage();
      options.port = static_cast<std::uint16_t>(*port);
    } else if (arg == "--token-lifetime" || arg == "--refresh-lifetime") {
      auto seconds = number_argument(argv[++i], 1, 10L * 365 * 24 * 3600);
      if (!seconds) return usage();
      (arg == "--token-lifetime" ? options.token_lifetime : options.refresh_lifetime) = std::chrono::seconds(*seconds);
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
    vb::test::FakeGameServer server(options);
    server.set_server_key(key);
    vb::test::seed_demo_accounts(server);
    vb::test::serve_game_update(server, game_version);
    vb::test::FakeRealtime realtime(server);
    if (demo_invitation) vb::test::push_invitation_after_connect(realtime, std::chrono::seconds(3));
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
