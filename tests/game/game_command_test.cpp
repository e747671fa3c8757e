// What a launch mode becomes (the game's command line, the co-op action),
// the interface file's shapes, and the command channel against a small local
// server: the request, the outcomes, and that it talks to 127.0.0.1 only.
#include "game/game_command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.hpp"
#include "game/handover.hpp"
#include "game/ipc_file.hpp"
#include "game/launch_mode.hpp"
#include "support/server_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"

namespace vb::game {
namespace {

using test::ReceivedRequest;
using test::Reply;
using test::TestHttpServer;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Each case fixes the whole argument vector. Every mode except solo starts with "--". Values lose
// surrounding spaces, tabs and newlines. Blank values are dropped, except the join-match id, which
// is given even when empty. Room codes are upper-cased for ASCII letters only, so "ä" stays as
// written. Text that looks like shell syntax or another flag stays inside its single
// "--world-name=" argument.
TEST(LaunchMode, ArgumentsByMode) {
  struct Case {
    const char* name;
    LaunchMode mode;
    Args args;
  };
  const Case cases[] = {
      {"solo: nothing, not even --", Solo{}, {}},
      {"host without values", HostCoop{}, {"--", "--host-coop"}},
      {"host values trimmed", HostCoop{" Lichtung ", "\topen\n"}, {"--", "--host-coop", "--world-name=Lichtung",
                                                                    "--join-mode=open"}},
      {"host blank values left out", HostCoop{"   ", ""}, {"--", "--host-coop"}},
      {"join match with everything", JoinMatch{" m-1 ", " hain42 ", " Lichtung "},
       {"--", "--join-match=m-1", "--room-code=hain42", "--world-name=Lichtung"}},
      {"join match id blank still given", JoinMatch{"  ", std::nullopt, ""}, {"--", "--join-match="}},
      {"join code upper-cased ASCII only", JoinCode{" ab12\u00e4 "}, {"--", "--join-code=AB12\u00e4"}},
      {"values stay one argument each", HostCoop{"-rf; \"a b\" $(x) --join-mode=open", std::nullopt},
       {"--", "--host-coop", "--world-name=-rf; \"a b\" $(x) --join-mode=open"}},
  };
  for (const auto& c : cases) {
    // The whole vector is compared, so an extra, missing or reordered argument fails the case; the
    // name labels which one.
    EXPECT_EQ(launch_arguments(c.mode), c.args) << c.name;
  }
}

TEST(GameCommand, BodiesHaveSortedStringMembers) {
  // Members come out in key order. update_session trims the server URL and key, but leaves the
  // token as " tok " and only escapes the quote in the refresh token.
  EXPECT_EQ(ping_command().dump(), R"({"action":"ping"})");
  EXPECT_EQ(update_session_command(" http://127.0.0.1:7350 \n", "\tkey ", " tok ", "ref\"1").dump(),
            R"({"action":"update_session","refresh_token":"ref\"1","server_key":"key",)"
            R"("server_url":"http://127.0.0.1:7350","token":" tok "})");

  struct Case {
    const char* name;
    LaunchMode mode;
    std::optional<std::string> body;
  };
  // Unlike the command line, the co-op body passes values unchanged, blank or padded. A missing
  // world name becomes "KOOP-WELT", but an explicitly empty one stays empty. A missing join mode
  // or room code becomes "". Solo has no body at all.
  const Case cases[] = {
      {"solo has none", Solo{}, std::nullopt},
      {"host defaults", HostCoop{}, R"({"action":"host_coop","join_mode":"","world_name":"KOOP-WELT"})"},
      {"host values unchanged", HostCoop{"   ", " Ask "}, R"({"action":"host_coop","join_mode":" Ask ","world_name":"   "})"},
      {"join match defaults", JoinMatch{" m "},
       R"({"action":"join_match","match_id":" m ","room_code":"","world_name":"KOOP-WELT"})"},
      {"join match empty world stays empty", JoinMatch{"m", "hain", ""},
       R"({"action":"join_match","match_id":"m","room_code":"hain","world_name":""})"},
      {"join code unchanged", JoinCode{" ab12 "}, R"({"action":"join_code","room_code":" ab12 "})"},
  };
  for (const auto& c : cases) {
    auto command = coop_command(c.mode);
    // Both sides are wrapped in optionals, so a body where none is expected, or the reverse, fails
    // instead of comparing empty text.
    EXPECT_EQ(command ? std::optional(command->dump()) : std::nullopt, c.body) << c.name;
  }
}

// The command channel against a local server standing in for the game, with
// the interface file in a temporary data folder.
class GameChannelTest : public ::testing::Test {
 protected:
  // The endpoint is built from the port and secret directly, bypassing the interface file. The
  // default secret is the one the bearer header is checked against.
  Result<json::Value> post(unsigned short port, const GameCommand& command, std::string secret = "s3cr3t") {
    return test::await(runtime, post_game_command(*http, GameIpcFile{port, std::move(secret)}, command));
  }
  // is_game_running takes no endpoint, so the tests steer it only through the file written by
  // write_ipc.
  bool running() { return test::await(runtime, is_game_running(*http)); }
  void write_ipc(std::string_view text) { data.write("Vellumbrook/ipc.json", text); }

  // Members initialise in declaration order, so data must exist before xdg reads its path. APPDATA
  // is cleared and XDG_DATA_HOME set, so the interface file written under data is the one read
  // back.
  test::TempDir data;
  test::ScopedEnv appdata{"APPDATA", nullptr};
  test::ScopedEnv xdg{"XDG_DATA_HOME", data.path().c_str()};
  Runtime runtime{2};
  std::shared_ptr<http::Client> http = std::make_shared<http::Client>();
};

TEST_F(GameChannelTest, ShapesOfTheInterfaceFile) {
  struct Case {
    std::string text;
    std::optional<GameIpcFile> file;
  };
  const std::string usable = R"({"port":4100,"secret":"s"})";
  // Padded with spaces to exactly kMaxIpcFileBytes; the case with one more space must be refused.
  const std::string at_limit = usable + std::string(kMaxIpcFileBytes - usable.size(), ' ');
  // Ports keep their low 16 bits: 70000 - 65536 = 4464, and 2^64 - 1 gives 65535. A port of 65536
  // reduces to 0 and is refused like 0 itself. Negative, fractional, written-as-float and quoted
  // ports are refused, as are a missing or empty secret, a non-object, trailing values and a byte
  // that is not UTF-8. Extra keys and surrounding white space are accepted, and the secret keeps
  // its spaces.
  const Case cases[] = {
      {R"({"port":4100,"secret":"s3cr3t"})", GameIpcFile{4100, "s3cr3t"}},
      {" \n{\"secret\":\" s \",\"port\":1,\"pid\":7}\r\n ", GameIpcFile{1, " s "}},
      {R"({"port":70000,"secret":"s"})", GameIpcFile{4464, "s"}},
      {R"({"port":18446744073709551615,"secret":"s"})", GameIpcFile{65535, "s"}},
      {R"({"port":65536,"secret":"s"})", std::nullopt},
      {R"({"port":0,"secret":"s"})", std::nullopt},
      {R"({"port":-4100,"secret":"s"})", std::nullopt},
      {R"({"port":4100.5,"secret":"s"})", std::nullopt},
      {R"({"port":4100.0,"secret":"s"})", std::nullopt},
      {R"({"port":"4100","secret":"s"})", std::nullopt},
      {R"({"secret":"s"})", std::nullopt},
      {R"({"port":4100})", std::nullopt},
      {R"({"port":4100,"secret":""})", std::nullopt},
      {R"({"port":4100,"secret":42})", std::nullopt},
      {R"([{"port":4100,"secret":"s"}])", std::nullopt},
      {R"({"port":4100,"secret":"s"} {})", std::nullopt},
      {"", std::nullopt},
      {"port=4100", std::nullopt},
      {at_limit, GameIpcFile{4100, "s"}},
      {at_limit + " ", std::nullopt},  // a larger file is not read at all
      {"{\"port\":4100,\"secret\":\"s\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so no earlier case can leak into the next.
    write_ipc(c.text);
    // The label is cut to 60 characters because the at-limit texts are kilobytes of spaces.
    EXPECT_EQ(read_game_ipc_file(), c.file) << c.text.substr(0, 60);
  }
}

TEST_F(GameChannelTest, PostsTheCommandWithTheBearerSecret) {
  std::mutex mutex;
  std::vector<ReceivedRequest> seen;
  // The handler runs on the server's thread, so the recorded requests are guarded by the mutex
  // both there and when read below.
  TestHttpServer game([&](const ReceivedRequest& r) {
    std::lock_guard lock(mutex);
    seen.push_back(r);
    // Padding and an unknown extra member around ok:true still count as handled.
    return Reply{200, {}, R"( {"ok":true,"extra":[1]} )"};
  });
  auto reply = post(game.port(), update_session_command("u", "k", "t", "r"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(is_handled(reply));
  std::lock_guard lock(mutex);
  // Exactly one request: a handled reply causes no retry.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/command");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer s3cr3t");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(game.port()));
  EXPECT_EQ(seen[0].body, R"({"action":"update_session","refresh_token":"r","server_key":"k","server_url":"u","token":"t"})");
}

TEST_F(GameChannelTest, OnlyOkTrueCountsAsHandled) {
  struct Case {
    Reply reply;
    bool ok;            // the exchange succeeds
    bool handled;
    std::string error;  // when it fails and the text is ours
  };
  // Any 2xx with a parseable JSON body succeeds, but only an object whose ok is the boolean true
  // counts as handled. A body that is empty or has trailing text fails the exchange. Non-2xx
  // statuses fail with "IPC HTTP" and the status, and a 302 is reported rather than followed. An
  // empty expected error accepts any message.
  const Case cases[] = {
      {{200, {}, R"({"ok":true})"}, true, true, ""},
      {{201, {}, "true"}, true, false, ""},
      {{200, {}, R"({"ok":false})"}, true, false, ""},
      {{200, {}, R"({"ok":"true"})"}, true, false, ""},
      {{200, {}, R"({"ok":1})"}, true, false, ""},
      {{200, {}, R"([{"ok":true}])"}, true, false, ""},
      {{200, {}, R"({})"}, true, false, ""},
      {{200, {}, R"({"ok":true} und mehr)"}, false, false, ""},
      {{200, {}, ""}, false, false, ""},
      {{500, {}, R"({"ok":true})"}, false, false, "IPC HTTP 500"},
      {{302, {{"Location", "/elsewhere"}}, R"({"ok":true})"}, false, false, "IPC HTTP 302"},
  };
  for (const auto& c : cases) {
    // A fresh server per case; the handler reads c by reference, which stays valid for the
    // server's lifetime inside the loop body.
    TestHttpServer game([&](const ReceivedRequest&) { return c.reply; });
    auto reply = post(game.port(), ping_command());
    SCOPED_TRACE(c.reply.body);
    EXPECT_EQ(reply.has_value(), c.ok);
    EXPECT_EQ(is_handled(reply), c.handled);
    if (!reply) {
      // Every failure carries some message, even when its wording is not fixed here.
      EXPECT_FALSE(reply.error().empty());
      if (!c.error.empty()) {
        EXPECT_EQ(reply.error(), c.error);
      }
    }
  }
}

TEST_F(GameChannelTest, ASlowGameIsGivenUpAfter900Ms) {
  // The reply is delayed 3 s, well past the channel's time-out, so the post must fail instead of
  // waiting.
  TestHttpServer game([](const ReceivedRequest&) { return Reply{200, {}, R"({"ok":true})", 3s}; });
  EXPECT_FALSE(post(game.port(), ping_command())) << "the answer came too late";
}

TEST_F(GameChannelTest, AnAnswerBeyondTheLimitIsBrokenOff) {
  // A game (or whatever took its port) answering without end is cut off at
  // the limit, well before the exchange's time-out; an answer of exactly
  // the limit is still read.
  const std::string ok = R"({"ok":true})";
  TestHttpServer full([&](const ReceivedRequest&) {
    // The body is padded to exactly kMaxGameReplyBytes, which must still be read and parsed.
    return Reply{200, {}, ok + std::string(kMaxGameReplyBytes - ok.size(), ' ')};
  });
  EXPECT_TRUE(is_handled(post(full.port(), ping_command())));

  TestHttpServer endless([](const ReceivedRequest&) {
    Reply reply{200, {}, std::string(64 * 1024, ' ')};
    reply.endless = true;
    return reply;
  });
  // The endless server keeps sending 64 KiB blocks of spaces; the failure must name the limit in
  // "larger than N".
  auto cut = post(endless.port(), ping_command());
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().find("larger than " + std::to_string(kMaxGameReplyBytes)), std::string::npos) << cut.error();
}

TEST_F(GameChannelTest, TalksToThisMachineOnlyWhateverTheEnvironmentAndTheGameSay) {
  // A proxy from the environment would see the secret and the tokens; a
  // redirect would carry them to another address.
  std::atomic<int> elsewhere{0};
  TestHttpServer other([&](const ReceivedRequest&) {
    ++elsewhere;
    return Reply{200, {}, R"({"ok":true})"};
  });
  // The game's 307 points at the other server; following it would raise the elsewhere count.
  TestHttpServer game([&](const ReceivedRequest&) { return Reply{307, {{"Location", other.url("/command")}}, ""}; });

  auto redirected = post(game.port(), ping_command());
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error(), "IPC HTTP 307");
  EXPECT_EQ(elsewhere.load(), 0);

  test::ScopedEnv proxy{"http_proxy", other.url("/").c_str()};
  test::ScopedEnv all_proxy{"ALL_PROXY", other.url("/").c_str()};
  // no_proxy is cleared so no exemption for loopback can explain a direct connection; the same 307
  // coming back proves the game itself was reached.
  test::ScopedEnv no_proxy{"no_proxy", nullptr};
  auto proxied = post(game.port(), ping_command());
  ASSERT_FALSE(proxied);
  EXPECT_EQ(proxied.error(), "IPC HTTP 307");
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST_F(GameChannelTest, RunningCheckPingsTheGameOfTheInterfaceFile) {
  std::atomic<int> pings{0};
  std::atomic<bool> answer{true};
  TestHttpServer game([&](const ReceivedRequest& r) {
    ++pings;
    // Anything but a ping carrying this bearer secret gets a 401, so a true result proves both
    // were sent.
    if (r.body != R"({"action":"ping"})" || r.header("Authorization") != "Bearer geheim") return Reply{401};
    return Reply{200, {}, answer ? R"({"ok":true})" : R"({"ok":false})"};
  });

  EXPECT_FALSE(running()) << "no interface file";
  write_ipc(R"({"port":0,"secret":"geheim"})");
  EXPECT_FALSE(running()) << "unusable file";
  // Neither a missing file nor one with port 0 sends any ping.
  EXPECT_EQ(pings.load(), 0);

  // Only the low 16 bits of the port count.
  const std::string file = R"({"port":)" + std::to_string(game.port() + 65536) + R"(,"secret":"geheim"})";
  write_ipc(file);
  EXPECT_TRUE(running());
  answer = false;
  write_ipc(file + "\n");  // written anew: asked again
  EXPECT_FALSE(running());
  // One ping per distinct file content: the first check and the rewritten file.
  EXPECT_EQ(pings.load(), 2);

  // A file left behind by a game that has ended: nobody listens there.
  unsigned short closed_port = 0;
  {
    // The server is destroyed when the block ends, so its port is left with no listener.
    TestHttpServer ended([](const ReceivedRequest&) { return Reply{}; });
    closed_port = ended.port();
  }
  write_ipc(R"({"port":)" + std::to_string(closed_port) + R"(,"secret":"geheim"})");
  EXPECT_FALSE(running());
}

}  // namespace
}  // namespace vb::game
