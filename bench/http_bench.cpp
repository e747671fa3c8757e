// Loopback round trip of the HTTP client beside plain libcurl, in one run
// against one local server: a small JSON POST, as the launcher sends to the
// game server.
//
//   sequential: one request after another. Ours: a coroutine on the runtime
//     (as many workers as the launcher has). Plain: one reused easy handle,
//     curl_easy_perform on the main thread.
//   16 at once: 16 chains of requests. Ours: 16 tasks on the runtime. Plain:
//     one multi handle with 16 reused easy handles, driven on one thread.
//
// The two sides alternate in blocks (who goes first alternates too), so a
// change in the machine's load hits both. Prints per side the median and
// 99th percentile latency, requests per second, CPU time and context
// switches per request (the whole process, the server's threads included on
// both sides), and the ratio of ours to plain. Pin it for steady figures:
//   taskset -c 2,3 build/bench/http_bench [rounds] [workers]
// workers: the runtime's worker threads (default: as many as the launcher
// runs, one per core). After each completion the runtime's scheduler hands
// its reactor to another idle worker, so the more workers there are, the
// more cross-core wake-ups a round trip costs.
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/http/client.hpp"
#include "base/runtime.hpp"
#include "support/test_http_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 320;     // requests of one side in one block (a multiple of kChains)
constexpr int kChains = 16;     // concurrent chains in the "16 at once" part
constexpr const char* kBody = "\"{}\"";

struct Usage {
  long switches;
  double cpu_seconds;
};

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {u.ru_nvcsw + u.ru_nivcsw, seconds(u.ru_utime) + seconds(u.ru_stime)};
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Side {
  const char* name;
  std::mutex mutex;
  std::vector<double> latency;  // microseconds per request
  double seconds = 0;           // wall time of all its blocks
  long switches = 0;
  double cpu_seconds = 0;  // of the whole process
  int requests = 0;
  int failures = 0;

  void add(double us, bool ok) {
    std::lock_guard lock(mutex);
    latency.push_back(us);
    if (!ok) ++failures;
  }
  double percentile(double p) {
    std::sort(latency.begin(), latency.end());
    return latency[std::min(latency.size() - 1, static_cast<std::size_t>(p * latency.size()))];
  }
};

// One block: runs `block(count)` and books its wall time, CPU time and context switches.
template <class F>
void timed_block(Side& side, int count, F&& block) {
  const Usage before = usage();
  const auto start = Clock::now();
  block(count);
  side.seconds += std::chrono::duration<double>(Clock::now() - start).count();
  const Usage after = usage();
  side.switches += after.switches - before.switches;
  side.cpu_seconds += after.cpu_seconds - before.cpu_seconds;
  side.requests += count;
}

// ---- ours ----

boost::asio::awaitable<void> our_chain(vb::http::Client& client, std::string url, int count, Side& side) {
  for (int i = 0; i < count; ++i) {
    vb::http::Request request{"POST", url, {{"Content-Type", "application/json"}}, kBody};
    const auto start = Clock::now();
    auto response = co_await client.request(std::move(request));
    side.add(micros(Clock::now() - start), response && response->status == 200 && !response->body.empty());
  }
}

void our_block(vb::Runtime& runtime, vb::http::Client& client, const std::string& url, int chains, int count, Side& side) {
  std::vector<std::future<void>> done;
  for (int c = 0; c < chains; ++c)
    done.push_back(boost::asio::co_spawn(runtime.executor(), our_chain(client, url, count / chains, side),
                                         boost::asio::use_future));
  for (auto& f : done) f.get();
}

// ---- plain libcurl ----

size_t keep_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct PlainHandle {
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"), "Expect:");
  std::string body;
  Clock::time_point start;
  int left = 0;

  explicit PlainHandle(const std::string& url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 4L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  }
  ~PlainHandle() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
  bool ok() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 && !body.empty();
  }
};

void plain_sequential(PlainHandle& h, int count, Side& side) {
  for (int i = 0; i < count; ++i) {
    h.body.clear();
    const auto start = Clock::now();
    const CURLcode code = curl_easy_perform(h.easy);
    side.add(micros(Clock::now() - start), code == CURLE_OK && h.ok());
  }
}

void plain_concurrent(CURLM* multi, std::vector<std::unique_ptr<PlainHandle>>& handles, int count, Side& side) {
  const auto start_one = [&](PlainHandle& h) {
    h.body.clear();
    h.start = Clock::now();
    curl_multi_add_handle(multi, h.easy);
  };
  for (auto& h : handles) {
    h->left = count / kChains;
    start_one(*h);
  }
  int running = 0;
  int unfinished = static_cast<int>(handles.size());  // chains with a transfer in the multi handle
  while (unfinished > 0) {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      PlainHandle* h = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &h);
      const bool ok = msg->data.result == CURLE_OK && h->ok();
      side.add(micros(Clock::now() - h->start), ok);
      curl_multi_remove_handle(multi, h->easy);
      if (--h->left > 0) start_one(*h); else --unfinished;
    }
    if (unfinished > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

void print(Side& side, double reference_p50 = 0) {
  const double p50 = side.percentile(0.50), p99 = side.percentile(0.99);
  std::printf("  %-6s %6d requests  p50 %7.1f us  p99 %7.1f us  %7.0f req/s  CPU %5.1f us/request  %5.2f switches/request"
              "  failures %d",
              side.name, side.requests, p50, p99, side.requests / side.seconds, side.cpu_seconds * 1e6 / side.requests,
              static_cast<double>(side.switches) / side.requests, side.failures);
  if (reference_p50 > 0) std::printf("  p50 ratio %.2f", p50 / reference_p50);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::size_t workers = argc > 2 ? static_cast<std::size_t>(std::max(0, std::atoi(argv[2]))) : 0;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  vb::test::TestHttpServer server([](const vb::test::ReceivedRequest&) {
    return vb::test::Reply{200, {{"Content-Type", "application/json"}}, R"({"payload":"{}"})"};
  });
  const std::string url = server.url("/v2/rpc/get_my_profile");
  vb::Runtime runtime(workers);
  vb::http::Client client(runtime.executor());

  PlainHandle plain_handle(url);
  CURLM* multi = curl_multi_init();
  std::vector<std::unique_ptr<PlainHandle>> plain_handles;
  for (int c = 0; c < kChains; ++c) {
    plain_handles.push_back(std::make_unique<PlainHandle>(url));
    curl_easy_setopt(plain_handles.back()->easy, CURLOPT_PRIVATE, plain_handles.back().get());
  }

  // Warm-up: connections opened, code and allocator warm.
  {
    Side ignore{"warm"};
    our_block(runtime, client, url, kChains, 4 * kBlock, ignore);
    plain_sequential(plain_handle, kBlock, ignore);
    plain_concurrent(multi, plain_handles, 4 * kBlock, ignore);
  }

  Side ours_seq{"ours"}, plain_seq{"plain"}, ours_many{"ours"}, plain_many{"plain"};
  for (int r = 0; r < rounds; ++r) {
    const auto ours = [&] {
      timed_block(ours_seq, kBlock, [&](int n) { our_block(runtime, client, url, 1, n, ours_seq); });
    };
    const auto plain = [&] { timed_block(plain_seq, kBlock, [&](int n) { plain_sequential(plain_handle, n, plain_seq); }); };
    const auto ours16 = [&] {
      timed_block(ours_many, 2 * kBlock, [&](int n) { our_block(runtime, client, url, kChains, n, ours_many); });
    };
    const auto plain16 = [&] {
      timed_block(plain_many, 2 * kBlock, [&](int n) { plain_concurrent(multi, plain_handles, n, plain_many); });
    };
    if (r % 2 == 0) {
      ours(), plain(), ours16(), plain16();
    } else {
      plain(), ours(), plain16(), ours16();
    }
  }

  std::printf("HTTP loopback round trip, %d rounds, blocks of %d (sequential) and %d (16 at once), %s runtime workers\n",
              rounds, kBlock, 2 * kBlock, workers ? std::to_string(workers).c_str() : "default");
  std::printf("sequential\n");
  const double plain_p50 = plain_seq.percentile(0.50);
  print(plain_seq);
  print(ours_seq, plain_p50);
  std::printf("16 at once\n");
  const double plain_many_p50 = plain_many.percentile(0.50);
  print(plain_many);
  print(ours_many, plain_many_p50);

  plain_handles.clear();
  curl_multi_cleanup(multi);
  return ours_seq.failures + plain_seq.failures + ours_many.failures + plain_many.failures == 0 ? 0 : 1;
}
