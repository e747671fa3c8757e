#include "realtime/ws_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/recording_app.hpp"

namespace {

using vb::realtime::WsTaskSlot;
using vb::test::EmittedEvent;
using vb::test::RecordingApp;

// Keeps the address and token it was spawned with and counts abort calls, so each test can check
// that a replaced or stopped task is aborted exactly once.
struct FakeTask : vb::TaskHandle {
  std::string server_url, token;
  std::atomic<int> aborts{0};
  void abort() override { ++aborts; }
};

// Installs a spawner that hands out FakeTasks and remembers them.
class WsClientTest : public ::testing::Test {
 protected:
  RecordingApp app;
  WsTaskSlot slot;
  std::vector<std::shared_ptr<FakeTask>> spawned;
  // set_realtime_spawner returns the spawner it replaced; keeping it lets the destructor put it
  // back, so the fake does not leak into later tests.
  vb::realtime::RealtimeSpawner previous = vb::realtime::set_realtime_spawner(
      [this](vb::AppHandle&, std::string url, std::string token, vb::realtime::SessionFeed) -> std::shared_ptr<vb::TaskHandle> {
        auto task = std::make_shared<FakeTask>();
        task->server_url = std::move(url);
        task->token = std::move(token);
        spawned.push_back(task);
        return task;
      });
  ~WsClientTest() override { vb::realtime::set_realtime_spawner(std::move(previous)); }

  static EmittedEvent disconnected(const std::string& url) {
    return {"coop://ws-status", R"({"connected":false,"server_url":")" + url + "\"}"};
  }
};

TEST_F(WsClientTest, StartReplacesTheRunningTask) {
  vb::realtime::start_ws_client(slot, app, "https://a.example", " tok ");
  vb::realtime::start_ws_client(slot, app, "https://b.example", "tok2");
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[0]->aborts, 1);
  EXPECT_EQ(spawned[1]->aborts, 0);
  EXPECT_EQ(spawned[0]->token, " tok ");  // handed over untrimmed
  EXPECT_EQ(slot.snapshot(), std::optional<std::shared_ptr<vb::TaskHandle>>(spawned[1]));
  EXPECT_TRUE(app.events().empty());  // the task reports its own state
}

TEST_F(WsClientTest, BlankTokenOrAddressOnlyReportsDisconnected) {
  vb::realtime::start_ws_client(slot, app, "https://a.example", "tok");
  // An ideographic space and a newline count as blank, so the running task is aborted and only
  // disconnected is reported. The next call does the same for a blank address and reports that
  // address untrimmed.
  vb::realtime::start_ws_client(slot, app, "https://a.example", " \u3000\n");
  vb::realtime::start_ws_client(slot, app, "  ", "tok");
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0]->aborts, 1);
  EXPECT_FALSE(slot.snapshot().has_value());
  EXPECT_EQ(app.events(), (std::vector{disconnected("https://a.example"), disconnected("  ")}));
}

TEST_F(WsClientTest, StopAbortsAndAlwaysReports) {
  vb::realtime::start_ws_client(slot, app, "https://a.example", "tok");
  vb::realtime::stop_ws_client(slot, app, "https://live.example");
  // The slot is already empty here, yet the second stop still emits a disconnected event.
  vb::realtime::stop_ws_client(slot, app, "https://live.example");
  EXPECT_EQ(spawned[0]->aborts, 1);
  EXPECT_FALSE(slot.snapshot().has_value());
  EXPECT_EQ(app.events(), (std::vector{disconnected("https://live.example"), disconnected("https://live.example")}));
}

TEST(WsClient, WhenNoTaskCanStartStartReportsDisconnected) {
  RecordingApp app;
  WsTaskSlot slot;
  // A spawner that returns nullptr means no task could start, so start must leave the slot empty
  // and report disconnected itself.
  auto previous = vb::realtime::set_realtime_spawner([](vb::AppHandle&, std::string, std::string, vb::realtime::SessionFeed) { return nullptr; });
  vb::realtime::start_ws_client(slot, app, "https://a.example/\"q\"", "tok");
  vb::realtime::set_realtime_spawner(std::move(previous));
  EXPECT_FALSE(slot.snapshot().has_value());
  EXPECT_EQ(app.events(),
            (std::vector<EmittedEvent>{{"coop://ws-status", R"({"connected":false,"server_url":"https://a.example/\"q\""})"}}));
}

}  // namespace
