// Reading a player's notification list when the server holds a great many:
// the time of the whole read, the memory it takes at its peak, and how many
// notices and bytes it answers to the page. Each case runs in a process of
// its own, so one case's peak does not hide another's.
//
//   build/bench/notifications_bench
//
// 1. The fake server holding 4,000 co-op invitations of about 8 KB each
//    (read 100 a page, as the server lists them).
// 2. A server that ignores the page size: every page 20,000 small co-op
//    notices (about 7.6 MB, just below what is read of one answer), with a
//    new cursor each time, so the reader stops only at its bound of pages.
//
// The peak is the process's VmHWM, reset once the server is set up (the
// server's own memory is in the baseline, not in the figure).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "base/http/client.hpp"
#include "base/json/write.hpp"
#include "server/notification_list.hpp"
#include "base/runtime.hpp"
#include "support/fake_game_server.hpp"
#include "support/test_http_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::char_traits<char>::length(field), nullptr, 10);
  }
  return 0;
}

// Starts counting the peak from the memory held now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void measure(const char* label, const std::string& server_url, const std::string& token) {
  vb::Runtime runtime(2, 1);
  vb::http::Client client;
  using Answer = vb::server::ServerResult<std::vector<vb::server::CoopNotification>>;
  std::promise<Answer> answer;
  reset_peak();
  const long before = status_kib("VmRSS:");
  const auto start = Clock::now();
  runtime.spawn([](vb::http::Client& client, std::string url, std::string token,
                   std::promise<Answer>& answer) -> boost::asio::awaitable<void> {
    answer.set_value(co_await vb::server::fetch_coop_notifications(client, std::move(url), std::move(token)));
  }(client, server_url, token, answer));
  auto list = answer.get_future().get();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = status_kib("VmHWM:");
  if (!list) {
    std::printf("%s: failed: %s\n", label, list.error().text.c_str());
    return;
  }
  const std::size_t bytes = vb::json::to_json(*list).size();
  std::printf("%s: %.2f s, peak memory +%.0f MiB, answers %zu notices in %.2f MiB\n", label, seconds,
              (peak - before) / 1024.0, list->size(), bytes / 1048576.0);
}

void in_child(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

void fake_server_case() {
  vb::test::FakeGameServer server;
  const auto& player = vb::test::demo_player();
  server.add_user(player);
  vb::test::seed_many_notifications(server, player.user_id, 0, 4000, 8 * 1024);
  measure("4,000 invitations of 8 KB, 100 a page", server.url(), server.issue_session(player.user_id).first);
}

void huge_pages_case() {
  std::string page = R"({"notifications":[)";
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    page += (i ? "," : "") + std::string(R"({"id":"6e6f7469-0000-4000-8000-)") + std::string(12 - n.size(), '0') + n +
            R"(","code":101,"subject":"Einladung )" + n +
            R"(","content":"{\"kind\":\"coop_invite\",\"match_id\":\"m-)" + n +
            R"(\",\"world_name\":\"Welt )" + n + R"(\",\"host_name\":\"Fuchs\"}","create_time":"2026-01-01T12:)" +
            std::string(i / 600 < 10 ? "0" : "") + std::to_string(i / 600 % 60) + ":" +
            std::string(i / 10 % 60 < 10 ? "0" : "") + std::to_string(i / 10 % 60) + "Z\"}";
  }
  std::atomic<int> pages{0};
  vb::test::TestHttpServer server([&](const vb::test::ReceivedRequest&) {
    return vb::test::Reply{.body = page + R"(],"cacheable_cursor":"c)" + std::to_string(pages++) + R"("})"};
  });
  std::printf("(one page: %.2f MiB)\n", page.size() / 1048576.0);
  measure("pages of 20,000 notices", server.url(), "token");
}

}  // namespace

int main() {
  in_child(fake_server_case);
  in_child(huge_pages_case);
  return 0;
}
