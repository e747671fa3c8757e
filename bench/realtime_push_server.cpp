// The fake game server of the realtime benchmark (bench/realtime_bench.js):
//
//   realtime_push_server --key KEY
//
// serves the demo accounts and "/ws" on a free port, prints "listening on
// PORT", then reads commands from its standard input, one a line:
//   push ID   pushes a co-op invitation with the id "bench-ID" to every open
//             websocket; its subject is the send time in milliseconds since
//             the epoch (system clock, microsecond digits)
//   open      prints "open N", the number of open websockets
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "support/fake_game_server.hpp"
#include "support/fake_realtime.hpp"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--key") {
    std::cerr << "usage: realtime_push_server --key KEY\n";
    return 2;
  }
  vb::test::FakeGameServer server;
  server.set_server_key(argv[2]);
  vb::test::seed_demo_accounts(server);
  vb::test::FakeRealtime realtime(server);
  std::cout << "listening on " << server.port() << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, id;
    words >> command >> id;
    if (command == "open") {
      std::cout << "open " << realtime.open_connections() << std::endl;
    } else if (command == "push") {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      char sent[32];
      std::snprintf(sent, sizeof sent, "%.3f", std::chrono::duration<double, std::milli>(now).count());
      realtime.send_text(vb::test::notifications_message(
          {vb::test::FakeNotification{.id = "bench-" + id, .code = 101, .subject = sent, .content = "{}"}}));
    }
  }
  return 0;
}
