// The whole install of a game archive over loopback, against the shell
// pipeline a person would use for the same work:
//
//   curl -s MANIFEST; curl -s ARCHIVE | tee game.zip | sha256sum; unzip -q game.zip
//
// from the same local server, the two measured by turns in one run, each
// first in every other round (median of the wall times, their ratio, and the
// peak resident memory of each one's processes, sampled alike); then the
// install's own peak memory (VmHWM) for a small and a large archive. The archives hold a mix of files: stored media
// that does not compress, deflated data files and many small text files.
//
//   installer_bench [--archive-mb 200] [--small-mb 50] [--runs 5]
//
// The install runs in a child process (this program with --install-child) so
// that its peak memory is its own.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/app_handle.hpp"
#include "base/crypto.hpp"
#include "base/file_text.hpp"
#include "base/http/client.hpp"
#include "base/runtime.hpp"
#include "game/installer.hpp"
#include "support/zip_builder.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

extern "C" char** environ;

// --- the archive -----------------------------------------------------------

struct ArchiveInfo {
  std::uint64_t bytes = 0;
  std::size_t files = 0;
  std::uint64_t unpacked = 0;
};

std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

// Text from a small vocabulary: compresses about as well as game data files.
std::string wordy_text(std::mt19937_64& rng, std::size_t n) {
  static const char* words[] = {"baum",  "lichtung", "nacht", "feuer", "stein", "wasser", "weg",   "haus",
                                "ellie", "laterne",  "wald",  "moos",  "wind",  "morgen", "fuchs", "brunnen",
                                "0.25",  "17",       "true",  "{",     "}",     "\"id\":", "\n",    "x=3;"};
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % std::size(words)];
    s += ' ';
    if (rng() % 5 == 0) s += std::to_string(rng() % 100000);
  }
  s.resize(n);
  return s;
}

ArchiveInfo make_archive(const fs::path& path, std::uint64_t target_bytes) {
  std::mt19937_64 rng(target_bytes);
  std::vector<vb::test::ZipItem> items;
  ArchiveInfo info;
  // Half the archive is stored media; the text of the other half deflates to
  // about a 3.5th of its size, so 1.75 times the target is written as text:
  // 80 % data files of 3 MB, 20 % small notes.
  const std::uint64_t media = target_bytes / 2, data = target_bytes * 7 / 5, notes = target_bytes * 7 / 20;
  for (std::uint64_t made = 0, i = 0; made < media; ++i) {
    const std::size_t n = std::min<std::uint64_t>(4u << 20, media - made);
    items.push_back({"media/clip" + std::to_string(i) + ".ogg", random_bytes(rng, n), false});
    made += n;
  }
  for (std::uint64_t made = 0, i = 0; made < data; ++i) {
    const std::size_t n = std::min<std::uint64_t>(3u << 20, data - made);
    items.push_back({"data/world" + std::to_string(i) + ".res", wordy_text(rng, n)});
    made += n;
  }
  for (std::uint64_t made = 0, i = 0; made < notes; ++i) {
    const std::size_t n = 2048 + rng() % 30000;
    items.push_back({"text/" + std::to_string(i % 40) + "/note" + std::to_string(i) + ".txt", wordy_text(rng, n)});
    made += n;
  }
  items.push_back({"Vellumbrook.exe", "#!/bin/sh\necho Vellumbrook\n"});
  for (const auto& item : items) info.unpacked += item.content.size();
  info.files = items.size();
  if (auto ok = vb::test::write_zip(path, items); !ok) {
    std::fprintf(stderr, "cannot write the archive: %s\n", ok.error().c_str());
    std::exit(1);
  }
  info.bytes = fs::file_size(path);
  return info;
}

// --- a server for files ------------------------------------------------------

// Serves the files of a folder on 127.0.0.1 with their Content-Length, read
// from disk in large pieces, keeping connections open.
class FileServer {
 public:
  explicit FileServer(fs::path root) : root_(std::move(root)) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FileServer() {
    io_.stop();
    thread_.join();
  }
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/" + name;
  }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    boost::beast::flat_buffer buffer;
    std::vector<char> piece(1 << 20);
    for (;;) {
      boost::beast::http::request<boost::beast::http::empty_body> request;
      auto [read_error, n] =
          co_await boost::beast::http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;
      const fs::path file = root_ / std::string(request.target()).substr(1);
      FILE* in = std::fopen(file.c_str(), "rb");
      if (in == nullptr) {
        const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(missing), asio::as_tuple(asio::use_awaitable));
        continue;
      }
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(fs::file_size(file)) + "\r\n\r\n";
      auto [head_error, m] = co_await asio::async_write(socket, asio::buffer(head), asio::as_tuple(asio::use_awaitable));
      bool ok = !head_error;
      for (std::size_t got; ok && (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
        auto [e, w] = co_await asio::async_write(socket, asio::buffer(piece.data(), got), asio::as_tuple(asio::use_awaitable));
        ok = !e;
      }
      std::fclose(in);
      if (!ok) co_return;
    }
  }

  fs::path root_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
};

// --- the two contenders --------------------------------------------------------

struct Outcome {
  double seconds = 0;
  bool ok = false;
  double peak_mib = 0;  // the largest sum of the resident memory of its processes, sampled
};

// The resident memory of every process in process group `group`, in KiB.
long group_rss_kib(pid_t group) {
  long kib = 0;
  for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = vb::read_file_bytes(entry.path() / "stat").value_or("");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: state, ppid, pgrp.
    long ppid = 0, pgrp = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3 || pgrp != group) continue;
    const auto status = vb::read_file_bytes(entry.path() / "status").value_or("");
    if (const auto at = status.find("VmRSS:"); at != std::string::npos) kib += std::strtol(status.c_str() + at + 6, nullptr, 10);
  }
  return kib;
}

// Runs the program in a process group of its own and waits for it; the
// group's resident memory is sampled every 20 ms meanwhile, the same for
// both contenders.
Outcome run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (spawned != 0) return {};
  int status = 0;
  long peak_kib = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    peak_kib = std::max(peak_kib, group_rss_kib(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), WIFEXITED(status) && WEXITSTATUS(status) == 0,
          peak_kib / 1024.0};
}

// The events go nowhere, as they would with no page listening.
class SilentApp : public vb::AppHandle {
 public:
  explicit SilentApp(vb::Runtime& runtime) : runtime_(runtime) {}
  void emit(std::string_view, std::string) override { ++events; }
  vb::Runtime& runtime() override { return runtime_; }
  std::size_t events = 0;

 private:
  vb::Runtime& runtime_;
};

// The process's own peak resident memory in KiB (VmHWM: counted from the
// program's start, unlike the rusage figure, which also holds what the
// spawning process had before the new program replaced it).
long peak_rss_kib() {
  const auto status = vb::read_file_bytes("/proc/self/status").value_or("");
  const auto at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

int install_child(const std::string& manifest_url, const std::string& data_home) {
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ::unsetenv("LOCALAPPDATA");
  vb::Runtime runtime;
  vb::http::Client client;
  SilentApp app(runtime);
  auto result = asio::co_spawn(runtime.executor(), vb::game::install_game(app, client, {"", manifest_url}),
                               asio::use_future)
                    .get();
  if (!result) {
    std::fprintf(stderr, "install failed: %s\n", result.error().c_str());
    return 1;
  }
  std::FILE* out = std::fopen((fs::path(data_home) / "peak-rss-kib").c_str(), "w");
  std::fprintf(out, "%ld\n", peak_rss_kib());
  std::fclose(out);
  return 0;
}

double load_average() {
  const auto text = vb::read_file_bytes("/proc/loadavg").value_or("0");
  return std::strtod(text.c_str(), nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void clear(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::sync();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--install-child") return install_child(argv[2], argv[3]);
  std::uint64_t archive_mb = 200, small_mb = 50;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--archive-mb") archive_mb = std::stoull(argv[i + 1]);
    else if (arg == "--small-mb") small_mb = std::stoull(argv[i + 1]);
    else if (arg == "--runs") runs = std::stoi(argv[i + 1]);
  }
  const std::string self = fs::read_symlink("/proc/self/exe");
  const fs::path work = fs::temp_directory_path() / ("vb-installer-bench-" + std::to_string(::getpid()));
  const fs::path served = work / "served", launcher_home = work / "launcher", pipeline_out = work / "pipeline";
  fs::create_directories(served);
  FileServer server(served);

  auto publish = [&](const std::string& name, std::uint64_t mb) {
    std::printf("making a %llu MB archive ...\n", static_cast<unsigned long long>(mb));
    const auto info = make_archive(served / (name + ".zip"), mb << 20);
    const auto digest = vb::crypto::sha256_hex(vb::read_file_bytes(served / (name + ".zip")).value());
    const std::string manifest = R"({"version":"1.0.0","download_url":")" + server.url(name + ".zip") +
                                 R"(","sha256":")" + digest + R"(","size_bytes":)" + std::to_string(info.bytes) + "}";
    std::FILE* out = std::fopen((served / (name + ".json")).c_str(), "wb");
    std::fwrite(manifest.data(), 1, manifest.size(), out);
    std::fclose(out);
    std::printf("  %.1f MB archive, %zu files, %.1f MB unpacked\n", info.bytes / 1048576.0, info.files,
                info.unpacked / 1048576.0);
    return digest;
  };
  auto install = [&](const std::string& name) {
    clear(launcher_home);
    return run_process({self, "--install-child", server.url(name + ".json"), launcher_home.string()});
  };
  auto peak_of_install = [&](const std::string& name) {
    if (!install(name).ok) return -1.0;
    return std::strtol(vb::read_file_bytes(launcher_home / "peak-rss-kib").value_or("0").c_str(), nullptr, 10) / 1024.0;
  };

  const std::string digest = publish("large", archive_mb);
  const std::string script = "set -e; cd '" + pipeline_out.string() + "'; curl -sf '" + server.url("large.json") +
                             "' > manifest.json; curl -sf '" + server.url("large.zip") +
                             "' | tee game.zip | sha256sum > sum.txt; grep -q " + digest +
                             " sum.txt; unzip -q game.zip -d game";
  // The two take turns, each first in every other round, so that neither
  // always meets the caches the other left.
  std::vector<double> launcher_times, pipeline_times, launcher_peaks, pipeline_peaks;
  for (int i = 0; i < runs; ++i) {
    Outcome mine, theirs;
    const auto run_pipeline = [&] {
      clear(pipeline_out);
      return run_process({"/bin/bash", "-c", script});
    };
    if (i % 2 == 0) {
      mine = install("large");
      theirs = run_pipeline();
    } else {
      theirs = run_pipeline();
      mine = install("large");
    }
    if (!mine.ok || !theirs.ok) {
      std::fprintf(stderr, "run %d failed (launcher %d, pipeline %d)\n", i, mine.ok, theirs.ok);
      return 1;
    }
    std::printf("  run %d (%s first): launcher %.3f s %.1f MiB, pipeline %.3f s %.1f MiB, load %.2f\n", i + 1,
                i % 2 == 0 ? "launcher" : "pipeline", mine.seconds, mine.peak_mib, theirs.seconds, theirs.peak_mib,
                load_average());
    launcher_times.push_back(mine.seconds);
    pipeline_times.push_back(theirs.seconds);
    launcher_peaks.push_back(mine.peak_mib);
    pipeline_peaks.push_back(theirs.peak_mib);
  }
  const double launcher = median(launcher_times), pipeline = median(pipeline_times);
  std::printf("install of the %llu MB archive: launcher %.3f s, curl|tee|sha256sum + unzip %.3f s (medians of %d)\n",
              static_cast<unsigned long long>(archive_mb), launcher, pipeline, runs);
  std::printf("ratio launcher / pipeline: %.3f\n", launcher / pipeline);
  std::printf("peak resident memory, summed over each one's processes (sampled every 20 ms, medians): launcher %.1f MiB,"
              " pipeline %.1f MiB\n",
              median(launcher_peaks), median(pipeline_peaks));

  publish("small", small_mb);
  const double small_peak = peak_of_install("small"), large_peak = peak_of_install("large");
  std::printf("peak memory of the install: %llu MB archive %.1f MiB, %llu MB archive %.1f MiB\n",
              static_cast<unsigned long long>(small_mb), small_peak, static_cast<unsigned long long>(archive_mb),
              large_peak);

  fs::remove_all(work);
  return small_peak > 0 && large_peak > 0 ? 0 : 1;
}
