// Throughput and latency of the HTTP client against a local server: 2,000
// small requests one after another, then 2,000 spread over 16 concurrent
// tasks. Prints requests per second and the 50th/99th percentile latency.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/http/client.hpp"
#include "base/runtime.hpp"
#include "support/test_http_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 2000;

struct Samples {
  std::mutex mutex;
  std::vector<double> micros;
  int failures = 0;

  void add(Clock::duration d, bool ok) {
    std::lock_guard lock(mutex);
    micros.push_back(std::chrono::duration<double, std::micro>(d).count());
    if (!ok) ++failures;
  }
};

boost::asio::awaitable<void> worker(vb::http::Client& client, std::string url, int count, Samples& samples) {
  for (int i = 0; i < count; ++i) {
    vb::http::Request request{"POST", url, {{"Content-Type", "application/json"}}, "\"{}\""};
    const auto start = Clock::now();
    auto response = co_await client.request(std::move(request));
    samples.add(Clock::now() - start, response && response->status == 200);
  }
}

void run(const char* label, vb::Runtime& runtime, vb::http::Client& client, const std::string& url, int tasks) {
  Samples samples;
  const auto start = Clock::now();
  std::vector<std::future<void>> done;
  for (int t = 0; t < tasks; ++t)
    done.push_back(boost::asio::co_spawn(runtime.executor(), worker(client, url, kRequests / tasks, samples),
                                         boost::asio::use_future));
  for (auto& f : done) f.get();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto& v = samples.micros;
  std::sort(v.begin(), v.end());
  const auto pct = [&](double p) { return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))]; };
  std::printf("%-12s %5zu requests  %9.0f req/s  p50 %7.1f us  p99 %7.1f us  failures %d\n", label, v.size(),
              v.size() / seconds, pct(0.50), pct(0.99), samples.failures);
}

}  // namespace

int main() {
  vb::test::TestHttpServer server([](const vb::test::ReceivedRequest&) {
    return vb::test::Reply{200, {{"Content-Type", "application/json"}}, R"({"payload":"{}"})"};
  });
  vb::Runtime runtime;
  vb::http::Client client;
  const std::string url = server.url("/v2/rpc/get_my_profile");
  run("warm-up", runtime, client, url, 16);
  run("sequential", runtime, client, url, 1);
  run("16 tasks", runtime, client, url, 16);
}
