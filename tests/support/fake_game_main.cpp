// A stand-in for the game, for the tests and for trying launches by hand:
//
//   fake-game [ARGUMENTS...]
//
// started by the launcher like the real game. It finds the game's data folder
// the way the launcher does (the folder of "ipc.json"), and there
//   - appends what it was started with to "fake-game.jsonl": one line
//     {"event":"start","pid":…,"args":[…],"env":{…}} with the four
//     VELLUMBROOK_* variables (null when unset);
//   - serves POST /command on 127.0.0.1 (a free port) with a fresh secret as
//     bearer credentials, writes {"port":…,"secret":…} to "ipc.json", then
//     appends {"event":"ready","pid":…,"port":…};
//   - appends one line {"event":"command","pid":…,"authorized":…,"body":…}
//     per command received (the body as the text that came);
//   - answers each command as "fake-game.json" says at that moment:
//     {"replies":{"<action>":"<kind>",…},"exit_after_ms":N}, the kinds being
//       ok       {"ok":true} (also for actions not named, and without the file)
//       refuse   {"ok":false}
//       string   {"ok":"true"}
//       garbage  a body that is not JSON
//       error    status 500
//       slow     {"ok":true} after 3 s, well past the launcher's 900 ms
//       silent   no answer; the connection stays open for 5 s
//       close    the connection closed without an answer
//     and with exit_after_ms (read at start, before the game is ready) the game
//     ends after that long; with port_after_ms (read at start too) it opens
//     its port and writes "ipc.json" only after that long, as a real game
//     that takes a while to load.
// It prints what it does and runs until then, or until SIGINT or SIGTERM.
// With FAKE_GAME_ENDS_WITH_PARENT set (the tests set it) it also ends with
// the thread that started it, so that no fake game outlives its test.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include "game/game_process.hpp"
#include "game/locations.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace bjson = boost::json;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The script file's object, or an empty one when it is missing or unusable.
bjson::object read_script(const fs::path& folder) {
  auto text = read_text(folder / "fake-game.json");
  if (!text) return {};
  boost::system::error_code ec;
  auto value = bjson::parse(*text, ec);
  if (ec || !value.is_object()) return {};
  return value.get_object();
}

std::string reply_kind(const fs::path& folder, std::string_view action) {
  auto script = read_script(folder);
  const auto* replies = script.if_contains("replies");
  if (replies == nullptr || !replies->is_object()) return "ok";
  const auto* kind = replies->get_object().if_contains(action);
  return kind != nullptr && kind->is_string() ? std::string(kind->get_string()) : "ok";
}

// One line appended with a single write, so that games running at the same
// time never mix their lines.
void append_line(const fs::path& file, const bjson::object& entry) {
  const std::string line = bjson::serialize(entry) + "\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// Written beside and renamed over, so the launcher never reads half a file.
bool write_ipc_file(const fs::path& file, unsigned short port, const std::string& secret) {
  const fs::path temporary = file.string() + "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bjson::serialize(bjson::object{{"port", port}, {"secret", secret}});
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  return !ec;
}

std::string fresh_secret() {
  std::random_device random;
  std::string secret;
  for (int i = 0; i < 32; ++i) secret += "0123456789abcdef"[random() % 16];
  return secret;
}

bjson::value env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? bjson::value(value) : bjson::value(nullptr);
}

struct Game {
  fs::path folder;
  std::string secret;
  fs::path journal() const { return folder / "fake-game.jsonl"; }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request<bhttp::string_body> req;
      auto [read_error, n] = co_await bhttp::async_read(stream, buffer, req, asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;

      const bool authorized = req[bhttp::field::authorization] == "Bearer " + secret;
      append_line(journal(), {{"event", "command"}, {"pid", ::getpid()}, {"authorized", authorized},
                              {"body", req.body()}});
      std::string action;
      boost::system::error_code ec;
      if (auto body = bjson::parse(req.body(), ec); !ec && body.is_object()) {
        if (const auto* a = body.get_object().if_contains("action"); a && a->is_string()) action = a->get_string();
      }

      bhttp::response<bhttp::string_body> res{bhttp::status::ok, req.version()};
      res.set(bhttp::field::content_type, "application/json");
      const std::string kind = reply_kind(folder, action);
      std::cout << "command " << (action.empty() ? "(none)" : action) << ": " << kind
                << (authorized ? "" : " (wrong secret)") << std::endl;
      if (req.method() != bhttp::verb::post || req.target() != "/command") {
        res.result(bhttp::status::not_found);
        res.body() = R"({"ok":false,"error":"not found"})";
      } else if (!authorized) {
        res.result(bhttp::status::unauthorized);
        res.body() = R"({"ok":false,"error":"unauthorized"})";
      } else if (kind == "close") {
        co_return;
      } else if (kind == "silent") {
        asio::steady_timer timer(stream.get_executor(), 5s);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return;
      } else {
        if (kind == "slow") {
          asio::steady_timer timer(stream.get_executor(), 3s);
          co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        if (kind == "refuse") res.body() = R"({"ok":false})";
        else if (kind == "string") res.body() = R"({"ok":"true"})";
        else if (kind == "garbage") res.body() = R"({"ok":true} und mehr)";
        else res.body() = R"({"ok":true})";
        if (kind == "error") res.result(bhttp::status::internal_server_error);
      }
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      auto [write_error, m] = co_await bhttp::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      if (write_error || !res.keep_alive()) co_return;
    }
  }

  asio::awaitable<void> accept(tcp::acceptor& acceptor) {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("FAKE_GAME_ENDS_WITH_PARENT") != nullptr) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* starter = std::getenv(vb::game::kLauncherPidVariable);
    if (starter == nullptr || std::to_string(::getppid()) != starter) return 0;  // gone already
  }
  auto ipc_file = vb::game::ipc_file_path();
  if (!ipc_file) {
    std::cerr << "fake-game: no data folder (set XDG_DATA_HOME or HOME)\n";
    return 1;
  }
  Game game{.folder = ipc_file->parent_path(), .secret = fresh_secret()};
  std::error_code ec;
  fs::create_directories(game.folder, ec);

  bjson::array args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  bjson::object env;
  for (const char* name : {vb::game::kLaunchTicketVariable, vb::game::kSessionTokenVariable,
                           vb::game::kRefreshTokenVariable, vb::game::kLauncherPidVariable}) {
    env[name] = env_value(name);
  }
  append_line(game.journal(), {{"event", "start"}, {"pid", ::getpid()}, {"args", args}, {"env", env}});
  std::cout << "fake game " << ::getpid() << " started with " << bjson::serialize(args) << ", launch ticket "
            << bjson::serialize(env[vb::game::kLaunchTicketVariable]) << std::endl;

  // The lifetime is fixed before the game says it is ready: a test may set
  // the script of the next game as soon as this one is ready.
  std::optional<std::chrono::milliseconds> lifetime_limit;
  std::chrono::milliseconds port_after{0};
  const auto script = read_script(game.folder);
  if (const auto* after = script.if_contains("exit_after_ms"); after && after->is_int64()) {
    lifetime_limit = std::chrono::milliseconds(after->get_int64());
  }
  if (const auto* after = script.if_contains("port_after_ms"); after && after->is_int64()) {
    port_after = std::chrono::milliseconds(after->get_int64());
  }
  std::this_thread::sleep_for(port_after);

  try {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const unsigned short port = acceptor.local_endpoint().port();
    if (!write_ipc_file(*ipc_file, port, game.secret)) {
      std::cerr << "fake-game: cannot write " << *ipc_file << "\n";
      return 1;
    }
    append_line(game.journal(), {{"event", "ready"}, {"pid", ::getpid()}, {"port", port}});
    std::cout << "listening on 127.0.0.1:" << port << ", interface file " << *ipc_file << std::endl;

    asio::co_spawn(io, game.accept(acceptor), asio::detached);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    asio::steady_timer lifetime(io);
    if (lifetime_limit) {
      lifetime.expires_after(*lifetime_limit);
      lifetime.async_wait([&](const boost::system::error_code& e) {
        if (!e) io.stop();
      });
    }
    io.run();
  } catch (const std::exception& e) {
    std::cerr << "fake-game: " << e.what() << "\n";
    return 1;
  }
  std::cout << "fake game " << ::getpid() << " ends" << std::endl;
  return 0;
}
