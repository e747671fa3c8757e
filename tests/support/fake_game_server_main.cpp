// The fake game server as a program, for the end-to-end tests of the window
// and for trying the launcher by hand:
//
//   fake-game-server --port 7350 [--key KEY] [--game-version 1.0.0]
//                    [--token-lifetime SECONDS] [--refresh-lifetime SECONDS]
//                    [--no-demo-invitation] [--forget-sessions-on-restart] [--flood-rpc]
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
//
// With --flood-rpc it also serves the RPC "test_flood" (payload {"count":N,
// "seconds":S}), which no real server has: a thread of its own pushes N co-op
// invitations to the caller's open websockets, one message each, spread
// evenly over S seconds in bursts every 10 ms (for the end-to-end test of a
// flood); it answers at once.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>
#include <string_view>
#include <thread>

#include <boost/json.hpp>

#include "fake_game_server.hpp"
#include "fake_game_update.hpp"
#include "fake_realtime.hpp"

namespace {

int usage() {
  std::cerr << "usage: fake-game-server [--port N] [--key KEY] [--game-version VERSION]"
               " [--token-lifetime SECONDS] [--refresh-lifetime SECONDS] [--no-demo-invitation]"
               " [--forget-sessions-on-restart] [--flood-rpc]"
               " [--refresh-delay SECONDS]\n";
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

// Pushes `count` invitations to the user's websockets over `seconds`.
void flood(std::stop_token stop, vb::test::FakeRealtime& realtime, std::string user_id, long count, long seconds) {
  const long bursts = std::max(1L, seconds * 100);
  const auto start = std::chrono::steady_clock::now();
  long sent = 0;
  for (long burst = 0; burst < bursts && !stop.stop_requested(); ++burst) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * burst));
    for (const long until = count * (burst + 1) / bursts; sent < until;) {
      const std::string n = std::to_string(++sent);
      realtime.send_text_to(user_id, vb::test::notifications_message({vb::test::FakeNotification{
                                         .id = "flood-" + n,
                                         .code = 101,
                                         .subject = "Einladung " + n,
                                         .content = R"({"kind":"invite","match_id":"m-)" + n +
                                                    R"(","room_code":"","world_name":"Welt )" + n +
                                                    R"(","host_name":"Fuchs"})",
                                     }}));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  vb::test::FakeGameServer::Options options;
  options.token_lifetime = std::chrono::hours(1);
  options.refresh_lifetime = std::chrono::hours(24 * 7);
  std::string key = vb::test::FakeGameServer::kDefaultServerKey;
  std::string game_version = "1.0.0";
  bool demo_invitation = true;
  bool flood_rpc = false;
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
    if (arg == "--flood-rpc") {
      flood_rpc = true;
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
    } else if (arg == "--refresh-delay") {
      auto seconds = number_argument(argv[++i], 0, 3600);
      if (!seconds) return usage();
      options.refresh_delay = std::chrono::seconds(*seconds);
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
    std::mutex flood_mutex;
    std::vector<std::jthread> floods;  // stopped and joined before the realtime endpoint goes
    if (flood_rpc) {
      server.on_rpc("test_flood", [&realtime, &floods, &flood_mutex](const vb::test::RpcCall& call) {
        boost::system::error_code error;
        const auto args = boost::json::parse(call.payload, error);
        const auto* object = error ? nullptr : args.if_object();
        const auto number = [&](const char* key, long fallback) {
          const auto* value = object != nullptr ? object->if_contains(key) : nullptr;
          return value != nullptr && value->is_int64() ? static_cast<long>(value->as_int64()) : fallback;
        };
        std::lock_guard lock(flood_mutex);
        floods.emplace_back(flood, std::ref(realtime), call.user_id, number("count", 100000), number("seconds", 10));
        return vb::test::RpcResult{.payload = "{}"};
      });
    }
    std::cout << "listening on " << server.port() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.on_notification({});  // the realtime endpoint goes first
    if (flood_rpc) server.on_rpc("test_flood", [](const vb::test::RpcCall&) { return vb::test::RpcResult{}; });
  } catch (const std::exception& e) {
    std::cerr << "fake-game-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
