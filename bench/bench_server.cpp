// The fake game server of the realtime and the lists benchmarks
// (bench/realtime_bench.js, bench/lists_bench.js):
//
//   bench_server --key KEY
//
// serves the demo accounts and "/ws" on a free port, prints "listening on
// PORT", then reads commands from its standard input, one a line:
//   friends N       gives the demo player N friends besides the seed's (only
//                   ever more), prints "friends N" when they are in place
//   push N          pushes N co-op invitations to every open websocket, one
//                   message each, as fast as it can; prints "pushed N"
//   flood RATE SEC  pushes RATE invitations a second for SEC seconds, in
//                   bursts every 10 ms; prints "flooded N" when done
//   stamp ID        pushes one co-op invitation with the id "bench-ID" whose
//                   subject is the send time in milliseconds since the epoch
//                   (system clock, microsecond digits); prints nothing
//   open            prints "open N", the number of open websockets
//   notices N BYTES stores N more co-op invitations for the demo player,
//                   their subjects filled up to BYTES (none pushed), prints
//                   "notices N" with the number stored so far
// Every invitation of "push" and "flood" has an id of its own and the
// subject "Einladung N".
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "support/fake_game_server.hpp"
#include "support/fake_realtime.hpp"

namespace {

class Pusher {
 public:
  explicit Pusher(vb::test::FakeRealtime& realtime) : realtime_(realtime) {}

  void push(long count) {
    for (long i = 0; i < count; ++i) {
      const std::string n = std::to_string(++sent_);
      realtime_.send_text(vb::test::notifications_message({vb::test::FakeNotification{
          .id = "list-bench-" + n,
          .code = 101,
          .subject = "Einladung " + n,
          .content = R"({"kind":"coop_invite","match_id":"m-)" + n +
                     R"(","room_code":"","world_name":"Welt )" + n + R"(","host_name":"Fuchs"})",
      }}));
    }
  }

 private:
  vb::test::FakeRealtime& realtime_;
  long sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--key") {
    std::cerr << "usage: bench_server --key KEY\n";
    return 2;
  }
  vb::test::FakeGameServer server;
  server.set_server_key(argv[2]);
  vb::test::seed_demo_accounts(server);
  vb::test::FakeRealtime realtime(server);
  Pusher pusher(realtime);
  std::cout << "listening on " << server.port() << std::endl;

  int friends = 0;
  int notices = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "stamp") {
      std::string id;
      words >> id;
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      char sent[32];
      std::snprintf(sent, sizeof sent, "%.3f", std::chrono::duration<double, std::milli>(now).count());
      realtime.send_text(vb::test::notifications_message(
          {vb::test::FakeNotification{.id = "bench-" + id, .code = 101, .subject = sent, .content = "{}"}}));
      continue;
    }
    long a = 0, b = 0;
    words >> a >> b;
    if (command == "open") {
      std::cout << "open " << realtime.open_connections() << std::endl;
    } else if (command == "friends") {
      if (a > friends) {
        vb::test::seed_many_friends(server, vb::test::demo_player().user_id, friends, static_cast<int>(a) - friends);
        friends = static_cast<int>(a);
      }
      std::cout << "friends " << friends << std::endl;
    } else if (command == "notices") {
      vb::test::seed_many_notifications(server, vb::test::demo_player().user_id, notices, static_cast<int>(a),
                                        static_cast<std::size_t>(b));
      notices += static_cast<int>(a);
      std::cout << "notices " << notices << std::endl;
    } else if (command == "push") {
      pusher.push(a);
      std::cout << "pushed " << a << std::endl;
    } else if (command == "flood") {
      const auto step = std::chrono::milliseconds(10);
      const long bursts = b * 100;
      const long total = a * b;
      auto next = std::chrono::steady_clock::now();
      for (long i = 0; i < bursts; ++i) {
        pusher.push(total * (i + 1) / bursts - total * i / bursts);
        next += step;
        std::this_thread::sleep_until(next);
      }
      std::cout << "flooded " << a * b << std::endl;
    }
  }
  return 0;
}
