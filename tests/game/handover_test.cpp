// The last step of a launch against the fake game: a new game gets exactly
// its mode's command line and the session in its environment; a running game
// that answers takes the session and the co-op action, and every way it can
// fail to answer leads to a new game; a listener of another user gets
// nothing; refusals and start failures; the slot.
#include "game/handover.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/json/parse.hpp"
#include "game/found_game.hpp"
#include "game/game_process.hpp"
#include "game/ipc_file.hpp"
#include "support/fake_game.hpp"
#include "support/server_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vb::game {
namespace {

using Path = std::filesystem::path;
using Args = std::vector<std::string>;
using Replies = std::map<std::string, std::string>;
using namespace std::chrono_literals;

GameSession test_session() {
  return GameSession{.server_url = " http://127.0.0.1:7350/ \n",
                     .server_key = "\tdev-key ",
                     .session_token = " token=1; x ",
                     .refresh_token = "refresh \"2\"",
                     .launch_ticket = " ticket 3 "};
}

std::string action_of(const test::FakeGameCommand& command) {
  auto body = json::parse(command.body);
  const json::Value* action = body ? body->find("action") : nullptr;
  return action && action->if_string() ? *action->if_string() : "?";
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class HandoverTest : public ::testing::Test {
 protected:
  Result<std::string> launch(LaunchMode mode, std::optional<Path> exe_path, GameSession session = test_session()) {
    return test::await(runtime, start_or_handover(*http, std::move(session), std::move(mode), std::move(exe_path)));
  }

  // A game the player started earlier, answering on its endpoint.
  GameProcess running_game() {
    const auto ready_before = games.ready().size();
    auto game = spawn_game_process(exe, {}, "old-token", "old-refresh", "old-ticket");
    EXPECT_TRUE(game) << (game ? "" : game.error());
    EXPECT_TRUE(games.wait_ready(ready_before + 1));
    return std::move(*game);
  }

  test::TempDir data;
  test::ScopedEnv appdata{"APPDATA", nullptr};
  test::ScopedEnv xdg{"XDG_DATA_HOME", data.path().c_str()};
  test::ScopedEnv stale_ticket{"VELLUMBROOK_LAUNCH_TICKET", "left over from the launcher's own start"};
  Runtime runtime{2};
  std::shared_ptr<http::Client> http = std::make_shared<http::Client>();
  test::FakeGameFiles games{data.path() / "Vellumbrook"};
  const Path exe = test::fake_game_program();
};

TEST_F(HandoverTest, ANewGameGetsItsModesArgumentsAndTheSession) {
  struct Case {
    LaunchMode mode;
    Args args;
  };
  const Case cases[] = {
      {Solo{}, {}},
      {HostCoop{"   ", std::nullopt}, {"--", "--host-coop"}},
      {JoinMatch{" m-1 ", std::nullopt, " Lichtung am See "}, {"--", "--join-match=m-1", "--world-name=Lichtung am See"}},
      {JoinCode{" ab12 "}, {"--", "--join-code=AB12"}},
      {HostCoop{"--join-mode=open; rm -rf ~ \"'$(x)'\"", "-x"},
       {"--", "--host-coop", "--world-name=--join-mode=open; rm -rf ~ \"'$(x)'\"", "--join-mode=-x"}},
  };
  games.script({}, 0ms);  // each game ends right after it is ready
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto message = launch(cases[i].mode, exe);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(*message, "Gestartet: " + exe.string());
    ASSERT_TRUE(eventually([&] { return games.starts().size() == i + 1; }));
    const auto start = games.starts()[i];
    EXPECT_EQ(start.args, cases[i].args);
    EXPECT_EQ(start.env.at(kLaunchTicketVariable), " ticket 3 ");
    EXPECT_EQ(start.env.at(kSessionTokenVariable), " token=1; x ");
    EXPECT_EQ(start.env.at(kRefreshTokenVariable), "refresh \"2\"");
    EXPECT_EQ(start.env.at(kLauncherPidVariable), std::to_string(::getpid()));
    ASSERT_TRUE(games.end_all()) << "a game that ended is reaped";
  }
  EXPECT_TRUE(games.commands().empty()) << "the ended games' interface file leads nowhere";
}

TEST_F(HandoverTest, ARunningGameTakesOverOrANewGameStarts) {
  struct Case {
    const char* name;
    LaunchMode mode;
    Replies replies;
    const char* message;  // null: a new game starts
    std::vector<std::string> received;  // the running game's actions, in order
  };
  const char* kSolo = "Spiel laeuft bereits (Sitzung aktualisiert).";
  const Case cases[] = {
      {"solo", Solo{}, {}, kSolo, {"ping", "update_session"}},
      {"solo, session refused", Solo{}, {{"update_session", "refuse"}}, kSolo, {"ping", "update_session"}},
      {"solo, session unanswered", Solo{}, {{"update_session", "close"}}, kSolo, {"ping", "update_session"}},
      {"host", HostCoop{}, {}, "Koop-Welt wird im laufenden Spiel geoeffnet ...",
       {"ping", "update_session", "host_coop"}},
      {"join match", JoinMatch{"m-1"}, {}, "Trete Koop-Welt im laufenden Spiel bei ...",
       {"ping", "update_session", "join_match"}},
      {"join code", JoinCode{" ab12 "}, {{"update_session", "error"}}, "Verbinde im laufenden Spiel via Raumcode ...",
       {"ping", "update_session", "join_code"}},
      {"host refused", HostCoop{}, {{"host_coop", "refuse"}}, nullptr, {"ping", "update_session", "host_coop"}},
      {"join code as a string", JoinCode{"ab12"}, {{"join_code", "string"}}, nullptr,
       {"ping", "update_session", "join_code"}},
      {"join match too slow", JoinMatch{"m-1"}, {{"join_match", "slow"}}, nullptr,
       {"ping", "update_session", "join_match"}},
      {"ping as a string", Solo{}, {{"ping", "string"}}, nullptr, {"ping"}},
      {"ping garbage", Solo{}, {{"ping", "garbage"}}, nullptr, {"ping"}},
      {"ping error status", Solo{}, {{"ping", "error"}}, nullptr, {"ping"}},
      {"ping connection closed", Solo{}, {{"ping", "close"}}, nullptr, {"ping"}},
      {"ping unanswered", Solo{}, {{"ping", "silent"}}, nullptr, {"ping"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    games.script({});
    const GameProcess running = running_game();
    games.script(c.replies, 0ms);  // a new game ends right after it is ready
    const auto commands_before = games.commands().size();
    const auto starts_before = games.starts().size();

    auto message = launch(c.mode, exe);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(*message, c.message ? std::string(c.message) : "Gestartet: " + exe.string());

    std::vector<std::string> received;
    const auto commands = games.commands();
    for (auto i = commands_before; i < commands.size(); ++i) {
      EXPECT_EQ(commands[i].pid, running.pid());
      EXPECT_TRUE(commands[i].authorized);
      received.push_back(action_of(commands[i]));
      if (received.back() == "update_session") {
        EXPECT_EQ(commands[i].body, R"({"action":"update_session","refresh_token":"refresh \"2\"",)"
                                    R"("server_key":"dev-key","server_url":"http://127.0.0.1:7350/",)"
                                    R"("token":" token=1; x "})");
      }
    }
    EXPECT_EQ(received, c.received);
    if (!c.message) {
      ASSERT_TRUE(eventually([&] { return games.starts().size() == starts_before + 1; }));
      EXPECT_EQ(games.starts().back().args, launch_arguments(c.mode));
    }
    EXPECT_EQ(games.starts().size(), starts_before + (c.message ? 0 : 1));
    ASSERT_TRUE(games.end_all());
  }
}

// A program of another user listening on a TCP port of this machine: a
// forked child that becomes user 65534 and then listens on a free port of
// 127.0.0.1, or takes the connections of a listening socket it inherited,
// telling on a pipe every connection it takes and every byte it receives.
class OtherUsersListener {
 public:
  explicit OtherUsersListener(int inherited = -1) {
    int port_pipe[2];
    int heard_pipe[2];
    if (::pipe2(port_pipe, O_CLOEXEC) != 0 || ::pipe2(heard_pipe, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) listen_as_other_user(port_pipe[1], heard_pipe[1], inherited);  // never returns
    ::close(port_pipe[1]);
    ::close(heard_pipe[1]);
    heard_ = heard_pipe[0];
    if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(port_pipe[0]);
  }
  ~OtherUsersListener() { heard(); }

  std::uint16_t port() const { return port_; }

  // Ends the program and answers everything it was told.
  std::string heard() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::string all;
    char buffer[4096];
    ssize_t n;
    while (heard_ >= 0 && (n = ::read(heard_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    if (heard_ >= 0) ::close(heard_);
    heard_ = -1;
    return all;
  }

 private:
  // In the child: system calls only (the parent has threads).
  [[noreturn]] static void listen_as_other_user(int port_out, int heard_out, int inherited) {
    std::uint16_t port = 0;
    int listener = -1;
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) listener = inherited >= 0 ? inherited : ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener >= 0 &&
        (inherited >= 0 || (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                            ::listen(listener, 16) == 0)) &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    (void)!::write(port_out, &port, sizeof port);
    for (;;) {
      pollfd waiting{.fd = listener, .events = POLLIN, .revents = 0};
      ::poll(&waiting, 1, -1);  // an inherited socket may be non-blocking
      const int connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (connection < 0) ::_exit(0);
      (void)!::write(heard_out, "[connection]", 12);
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(connection, buffer, sizeof buffer)) > 0) (void)!::write(heard_out, buffer, static_cast<std::size_t>(n));
      ::close(connection);
    }
  }

  pid_t pid_ = -1;
  int heard_ = -1;
  std::uint16_t port_ = 0;
};

// A socket of this user on the loopback address, listening (kept by this
// process).
int own_listener() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
}

TEST_F(HandoverTest, AListenerOfAnotherUserIsNoGameAndGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a program as another user";
  struct Case {
    const char* name;
    bool shared;  // the socket is this user's, kept by this process too
  };
  const Case cases[] = {
      // The game ended and another user's program took the port its
      // interface file still names.
      {"another user's socket", false},
      // This user's socket; a child that became another user holds it too
      // and takes its connections.
      {"this user's socket held by another user's process too", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int listener = c.shared ? own_listener() : -1;
    if (c.shared) ASSERT_GE(listener, 0);
    OtherUsersListener other(listener);
    ASSERT_NE(other.port(), 0) << "the other user's program does not listen";
    data.write("Vellumbrook/ipc.json", R"({"port":)" + std::to_string(other.port()) + R"(,"secret":"geheim"})");

    EXPECT_FALSE(test::await(runtime, is_game_running(*http)));
    games.script({}, 0ms);
    const auto starts_before = games.starts().size();
    auto message = launch(JoinCode{"ab12"}, exe);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(*message, "Gestartet: " + exe.string()) << "a new game starts instead";
    ASSERT_TRUE(eventually([&] { return games.starts().size() == starts_before + 1; }));
    EXPECT_TRUE(games.end_all());
    EXPECT_EQ(other.heard(), "") << "not even a ping with the secret";
    if (listener >= 0) ::close(listener);
  }
}

// Another user's listeners on `port` of 127.0.0.2 up to 127.0.0.65 (a
// forked child that becomes user 65534); a connection to 127.0.0.1 never
// reaches them.
class OtherUsersDecoys {
 public:
  explicit OtherUsersDecoys(std::uint16_t port) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {  // system calls only (the parent has threads)
      char bound = 0;
      if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
        for (std::uint32_t last = 2; last <= 65; ++last) {
          const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_addr.s_addr = htonl(0x7F000000 | last);
          address.sin_port = htons(port);
          if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0) ++bound;
        }
      }
      (void)!::write(ready[1], &bound, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    if (::read(ready[0], &bound_, 1) != 1) bound_ = 0;
    ::close(ready[0]);
  }
  ~OtherUsersDecoys() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  int bound() const { return bound_; }

 private:
  pid_t pid_ = -1;
  char bound_ = 0;
};

TEST_F(HandoverTest, AnotherUsersListenersOnOtherLoopbackAddressesHideNothing) {
  // The game listens on 127.0.0.1:P; another user listens on P of 64 other
  // loopback addresses, some listed before the game's socket.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a program as another user";
  const GameProcess game = running_game();
  const auto endpoint = read_game_ipc_file();
  ASSERT_TRUE(endpoint);
  OtherUsersDecoys decoys(endpoint->port);
  ASSERT_EQ(decoys.bound(), 64);

  EXPECT_TRUE(test::await(runtime, is_game_running(*http)));
  auto message = launch(JoinCode{"ab12"}, exe);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Verbinde im laufenden Spiel via Raumcode ...");
  std::vector<std::string> received;
  for (const auto& command : games.commands()) received.push_back(action_of(command));
  EXPECT_EQ(received, (std::vector<std::string>{"ping", "ping", "update_session", "join_code"}));
  EXPECT_EQ(games.starts().size(), 1u) << "no second game";
}

TEST_F(HandoverTest, ADescriptorPassedOnAfterTheGameWasFoundStopsTheHandOver) {
  // The game was found and is followed by its process; then another user's
  // process gets its listening socket. Whatever the running check still
  // believes, the hand-over looks again and sends nothing.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can take another process's descriptor";
  const GameProcess game = running_game();
  EXPECT_TRUE(test::await(runtime, is_game_running(*http)));
  const auto endpoint = read_game_ipc_file();
  ASSERT_TRUE(endpoint);
  const auto found = find_own_listener(endpoint->port);
  ASSERT_TRUE(found);
  const int pidfd = open_process_descriptor(game.pid());
  const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, found->holders.at(0).fd, 0));
  ::close(pidfd);
  ASSERT_GE(copy, 0);
  OtherUsersListener other(copy);
  ::close(copy);
  ASSERT_EQ(other.port(), endpoint->port);
  const auto commands_before = games.commands().size();

  games.script({}, 0ms);
  auto message = launch(JoinCode{"ab12"}, exe);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Gestartet: " + exe.string()) << "a new game starts instead";
  ASSERT_TRUE(eventually([&] { return games.starts().size() == 2; }));
  EXPECT_EQ(games.commands().size(), commands_before) << "the game got nothing either";
  EXPECT_EQ(other.heard(), "");
}

// Each start failure as the system reports it, read by the player in German.
TEST_F(HandoverTest, RefusalsAndStartFailures) {
  const Path plain_file = data.write("Vellumbrook/game/Vellumbrook.exe", "#!/bin/sh\necho hi\n");
  ::chmod(plain_file.c_str(), 0644);
  const Path garbage = data.write("Vellumbrook/garbage/Vellumbrook.exe", std::string("MZ\x90\0\x03kein Programm", 17));
  ::chmod(garbage.c_str(), 0755);
  const Path loop = data / "loop.exe";
  std::filesystem::create_symlink(data / "loop2.exe", loop);
  std::filesystem::create_symlink(loop, data / "loop2.exe");
  // An executable still open for writing (an update that has not finished).
  const Path busy = data.write("Vellumbrook/busy/Vellumbrook.exe", "#!/bin/sh\n");
  ::chmod(busy.c_str(), 0755);
  const int writer = ::open(busy.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  GameSession blank_token = test_session();
  blank_token.session_token = " \t\n";
  GameSession blank_ticket = test_session();
  blank_ticket.launch_ticket = "\u3000";
  GameSession nul_ticket = test_session();
  nul_ticket.launch_ticket = std::string("tick\0et", 7);
  auto cannot_start = [](const Path& path, std::string_view why) {
    return "Konnte " + path.string() + " nicht starten: " + std::string(why);
  };

  struct Case {
    const char* name;
    GameSession session;
    std::optional<Path> exe;
    std::string error;
  };
  const Case cases[] = {
      {"blank token", blank_token, exe, "Anmeldung und Startticket erforderlich."},
      {"blank ticket", blank_ticket, exe, "Anmeldung und Startticket erforderlich."},
      {"no executable", test_session(), std::nullopt, "Kein gueltiger Spielstart moeglich (Binary fehlt)."},
      {"missing file", test_session(), data / "fehlt.exe", cannot_start(data / "fehlt.exe", "Datei nicht gefunden")},
      {"missing folder", test_session(), data / "fehlt/Vellumbrook.exe",
       cannot_start(data / "fehlt/Vellumbrook.exe", "Datei nicht gefunden")},
      {"not executable", test_session(), plain_file, cannot_start(plain_file, "Keine Berechtigung zum Ausführen")},
      {"a folder", test_session(), data.path(), cannot_start(data.path(), "Keine Berechtigung zum Ausführen")},
      {"garbage content", test_session(), garbage,
       cannot_start(garbage, "Kein ausführbares Programm (falsches Dateiformat)")},
      {"a file as folder", test_session(), plain_file / "Vellumbrook.exe",
       cannot_start(plain_file / "Vellumbrook.exe", "Ein Teil des Pfads ist kein Ordner")},
      {"a link loop", test_session(), loop, cannot_start(loop, "Zu viele symbolische Verknüpfungen im Pfad")},
      {"a name too long", test_session(), data / std::string(300, 'v'),
       cannot_start(data / std::string(300, 'v'), "Der Pfad ist zu lang")},
      {"open for writing", test_session(), busy, cannot_start(busy, "Die Datei wird gerade geschrieben")},
      {"a NUL byte", nul_ticket, exe,
       cannot_start(exe, "Ungültiges Zeichen in Pfad, Argumenten oder Umgebung")},
  };
  for (const auto& c : cases) {
    auto message = launch(Solo{}, c.exe, c.session);
    ASSERT_FALSE(message) << c.name << ": " << *message;
    EXPECT_EQ(message.error(), c.error) << c.name;
  }
  ::close(writer);
  EXPECT_TRUE(games.starts().empty());
  EXPECT_FALSE(poll_game_process());
  // An error without a German text of its own keeps the system's.
  EXPECT_EQ(start_error_text(EDOM), std::generic_category().message(EDOM));
}

// A session that stopped being the player's while the launch waited reaches
// no game: none is started, and a running game does not get it.
TEST_F(HandoverTest, ASessionNoLongerCurrentReachesNoGame) {
  GameSession replaced = test_session();
  int asked = 0;
  replaced.while_current = [&](const std::function<void()>&) {
    ++asked;
    return false;
  };
  auto message = launch(Solo{}, exe, replaced);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error(), kSessionReplaced);
  EXPECT_EQ(asked, 1);

  games.script({});
  auto game = running_game();
  for (LaunchMode mode : {LaunchMode{Solo{}}, LaunchMode{JoinCode{"AB12"}}}) {
    message = launch(mode, exe, replaced);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), kSessionReplaced);
  }
  std::vector<std::string> received;
  for (const auto& command : games.commands()) received.push_back(action_of(command));
  EXPECT_EQ(received, (std::vector<std::string>{"ping", "ping"}));
  EXPECT_EQ(games.starts().size(), 1u) << "only the game the player started before";
}

TEST_F(HandoverTest, AGameFoundThroughItsFileIsFollowedByItsProcess) {
  // A game the launcher did not start: one ping finds it; later checks look
  // at the file and the process and send nothing until the file changes.
  const auto running = [&] { return test::await(runtime, is_game_running(*http)); };
  const auto pings = [&] {
    return std::ranges::count_if(games.commands(), [](const auto& c) { return action_of(c) == "ping"; });
  };
  const GameProcess game = running_game();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(running());
  EXPECT_EQ(pings(), 1);

  const Path file = data / "Vellumbrook/ipc.json";
  std::string text;
  {
    std::ifstream in(file);
    std::getline(in, text, '\0');
  }
  data.write("Vellumbrook/ipc.json", text + "\n");  // the game wrote its file anew
  EXPECT_TRUE(running());
  EXPECT_TRUE(running());
  EXPECT_EQ(pings(), 2);

  std::filesystem::remove(file);
  EXPECT_FALSE(running()) << "no interface file, no game";
  data.write("Vellumbrook/ipc.json", text);
  EXPECT_TRUE(running());
  EXPECT_EQ(pings(), 3);

  // Ended: noticed by its process, long before the game would be asked again.
  ::kill(game.pid(), SIGKILL);
  EXPECT_TRUE(eventually([&] { return !running(); }));
  EXPECT_FALSE(running());
}

TEST_F(HandoverTest, TheSlotTracksTheGameStartedLast) {
  games.script({{"ping", "close"}});  // no hand-over: every launch starts a game
  ASSERT_TRUE(launch(Solo{}, exe));
  ASSERT_TRUE(games.wait_ready(1));
  ASSERT_TRUE(launch(Solo{}, exe));
  ASSERT_TRUE(games.wait_ready(2));
  const auto first = games.starts()[0].pid;
  const auto second = games.starts()[1].pid;
  EXPECT_TRUE(poll_game_process());

  ::kill(second, SIGTERM);
  ASSERT_TRUE(eventually([] { return !poll_game_process(); })) << "the second game ended";
  EXPECT_TRUE(test::process_exists(first)) << "the first runs on, untracked";
  EXPECT_TRUE(eventually([&] { return !test::process_exists(second); })) << "left as a zombie";
  ::kill(first, SIGTERM);
  EXPECT_TRUE(eventually([&] { return !test::process_exists(first); })) << "an untracked game is reaped too";
}

}  // namespace
}  // namespace vb::game
