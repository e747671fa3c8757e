// The game's status and its install as the page calls them, through the
// dispatcher with the settings of the managed state.
#include "commands/game_commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.hpp"
#include "game/install_fixture.hpp"

namespace vb::test {
namespace {

// An install fixture plus an app state whose HTTP client and manifest URL point at the fixture's
// server; the URL is padded with blanks, which the commands must tolerate.
class GameCommandsTest : public InstallTest {
 public:
  GameCommandsTest() {
    state.http = http;
    state.settings.update([&](PersistedState& s) { s.manifest_url = " " + server.url("/manifest.json") + " "; });
  }

  // The answer of one page call: JSON, or the error text.
  Result<std::string> call(std::string command) {
    // The sink turns the dispatcher's resolve or reject into the promise's value, and call waits
    // up to 30 seconds on its future.
    struct Sink final : vb::Reply::Sink {
      explicit Sink(std::promise<Result<std::string>>& p) : promise(p) {}
      void resolve(std::string json) override { promise.set_value(std::move(json)); }
      void reject(std::string text) override { promise.set_value(fail(std::move(text))); }
      std::promise<Result<std::string>>& promise;
    };
    std::promise<Result<std::string>> promise;
    auto answer = promise.get_future();
    // Commands are dispatched with an empty JSON object as their arguments.
    Invocation invocation{std::move(command), json::Value(json::Object{}), vb::Reply(std::make_unique<Sink>(promise))};
    EXPECT_TRUE(dispatch_command(app, &state, std::move(invocation)));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return answer.get();
  }

  AppState state;
};

TEST_F(GameCommandsTest, StatusAndInstallUseTheStoredSettings) {
  publish({.version = "1.2.0", .zip = game_zip("1.2.0")});
  // Before the install, the status reports the published 1.2.0 as ready to download; after it, the
  // local version is 1.2.0 and the last stage reported is "done".
  auto before = call("get_game_status");
  ASSERT_TRUE(before) << before.error();
  auto status = json::read<game::GameStatus>(*before);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status_label, "Spiel v1.2.0 bereit zum Download");

  auto installed = call("install_game_update");
  ASSERT_TRUE(installed) << installed.error();
  status = json::read<game::GameStatus>(*installed);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->local_version, "1.2.0");
  EXPECT_EQ(status->status_label, "Spiel bereit (Build)");
  EXPECT_EQ(stages().back(), "done");

  // A configured executable elsewhere wins over the installed one.
  const auto mine = home.write("eigenes/Vellumbrook.exe", "x");
  home.write("eigenes/version.txt", "9.9.9");
  // The version file beside the configured exe gives 9.9.9, and with 1.2.0 published the status
  // still reports an update as available.
  state.settings.update([&](PersistedState& s) { s.game_exe_path = mine.string(); });
  status = json::read<game::GameStatus>(call("get_game_status").value_or("{}"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->resolved_exe, mine.string());
  EXPECT_EQ(status->local_version, "9.9.9");
  EXPECT_TRUE(status->update_available);
}

}  // namespace
}  // namespace vb::test
