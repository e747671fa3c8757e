// The dispatcher against the real command table, without a window: argument
// rules and their texts, unknown names, one answer per call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "base/http/client.hpp"
#include "base/json/json.hpp"
#include "base/runtime.hpp"
#include "support/recording_app.hpp"

namespace {

using vb::Invocation;
using vb::Reply;

// What one Reply delivered; `ok` separates resolve from reject, so refusals and successes are
// checked by their exact texts.
struct Answer {
  bool ok = false;
  std::string text;  // JSON on success, the error text otherwise
};

// Turns the Reply's answer into a fulfilled promise. A second `set_value` on the same promise
// throws `std::future_error`, so a test that reads one value also shows that the Reply forwarded
// only one answer.
class RecordingSink final : public Reply::Sink {
 public:
  explicit RecordingSink(std::shared_ptr<std::promise<Answer>> out) : out_(std::move(out)) {}
  void resolve(std::string json) override { out_->set_value({true, std::move(json)}); }
  void reject(std::string text) override { out_->set_value({false, std::move(text)}); }

 private:
  // Shared with the caller, so the promise outlives a `call` that timed out while the sink may
  // still be answered on another thread.
  std::shared_ptr<std::promise<Answer>> out_;
};

class Dispatcher : public ::testing::Test {
 protected:
  // Sends one call; the answer, or nothing when the name is no command.
  std::optional<Answer> call(std::string command, std::variant<vb::json::Value, vb::BytesPayload> args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    Invocation invocation{std::move(command), std::move(args), Reply(std::make_unique<RecordingSink>(promise))};
    // The reply is read from `invocation` after the move, so this relies on `dispatch_command`
    // leaving the Invocation in place when it returns false.
    if (!vb::dispatch_command(app_, &state_, std::move(invocation))) {
      EXPECT_FALSE(invocation.reply.answered()) << "an unknown name leaves the call to the shell";
      invocation.reply.resolve("null");  // keep the drop from answering it
      return std::nullopt;
    }
    // Ten seconds bounds the wait, so a command that never answers fails the test instead of
    // hanging it.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return std::nullopt;
    }
    return future.get();
  }

  // Lets cases be written as JSON text. The parse must succeed, so any refusal seen later comes
  // from the dispatcher's argument rules.
  std::optional<Answer> call_json(std::string command, std::string_view args) {
    auto value = vb::json::parse(args);
    EXPECT_TRUE(value.has_value()) << args;
    return call(std::move(command), std::move(*value));
  }

  vb::test::RecordingApp app_;
  // Only `http` is given; every other part of AppState keeps its default.
  vb::AppState state_{.http = std::make_shared<vb::http::Client>()};
};

// Each case pins the whole refusal text: the key in backticks, the command, then either the
// missing key or the type found against the one expected. When several keys are wrong, as `{}` for
// login_email, only the first in the command's own order is named. Nested settings report the
// struct's own missing field.
TEST_F(Dispatcher, MalformedArgumentsAreRefusedWithTheShellsTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"login_email", R"({"email":"a@b.de","password":"12345678","username":""})",
       "invalid args `create` for command `login_email`: command login_email missing required key create"},
      {"login_email", R"({"email":null,"password":"x","username":"","create":false})",
       "invalid args `email` for command `login_email`: invalid type: null, expected a string"},
      {"login_email", R"({})",
       "invalid args `email` for command `login_email`: command login_email missing required key email"},
      {"launch_join_match", R"({"matchId":"m","roomCode":5})",
       "invalid args `roomCode` for command `launch_join_match`: invalid type: integer `5`, expected a string"},
      {"launch_join_match", R"({"roomCode":"ABC"})",
       "invalid args `matchId` for command `launch_join_match`: command launch_join_match missing required key "
       "matchId"},
      {"coop_request_join", R"({"hostUserId":"h","hostUid":"1"})",
       "invalid args `roomCode` for command `coop_request_join`: command coop_request_join missing required key "
       "roomCode"},
      {"coop_respond_join_request", R"({"requesterUserId":"r","accept":"yes","notificationId":"n"})",
       "invalid args `accept` for command `coop_respond_join_request`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"admin_set_ban", R"({"target":"t","banned":null,"reason":""})",
       "invalid args `banned` for command `admin_set_ban`: invalid type: null, expected a boolean"},
      {"open_external", R"({"url":["https://x"]})",
       "invalid args `url` for command `open_external`: invalid type: sequence, expected a string"},
      {"save_settings",
       R"({"settings":{"server_url":"","server_key":"","game_exe_path":"","manifest_url":""}})",
       "invalid args `settings` for command `save_settings`: missing field `godot_exe_path`"},
      {"save_settings", R"({"settings":5})",
       "invalid args `settings` for command `save_settings`: invalid type: integer `5`, expected struct "
       "LauncherConfigView"},
      {"save_settings", R"({})",
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
  };
  for (const auto& c : cases) {
    auto answer = call_json(c.command, c.args);
    ASSERT_TRUE(answer.has_value()) << c.command;
    EXPECT_FALSE(answer->ok) << c.command << " " << c.args;
    EXPECT_EQ(answer->text, c.error) << c.command << " " << c.args;
  }
}

TEST_F(Dispatcher, ABytesPayloadIsNoArgumentObject) {
  // A bytes payload fails at the first key the command reads, here notificationId, with a text
  // saying the call used bytes.
  auto answer = call("dismiss_notification", vb::BytesPayload{{1, 2, 3}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text,
            "invalid args `notificationId` for command `dismiss_notification`: command dismiss_notification expected "
            "a value for key notificationId but the IPC call used a bytes payload");
  // A command without page arguments does not look at them.
  auto presets = call("get_server_presets", vb::BytesPayload{{1}});
  ASSERT_TRUE(presets.has_value());
  EXPECT_TRUE(presets->ok) << presets->text;
}

TEST_F(Dispatcher, WellFormedArgumentsReachTheHandler) {
  // Optional texts may be absent or null; an empty text is a text; extra keys are ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"launch_join_match", R"({"matchId":"m"})"},
      {"launch_join_match", R"({"matchId":"m","roomCode":null,"worldName":null})"},
      {"launch_host_coop", R"({})"},
      {"coop_request_join", R"({"hostUserId":"h","hostUid":"1","roomCode":""})"},
      {"login_email", R"({"email":" a ","password":"","username":"","create":true,"extra":1})"},
  };
  for (const auto& [command, args] : cases) {
    auto answer = call_json(command, args);
    ASSERT_TRUE(answer.has_value()) << command;
    EXPECT_FALSE(answer->text.starts_with("invalid args")) << command << " " << args << ": " << answer->text;
  }
  // get_settings reads no page keys, so the stray username is ignored and the answer is the
  // settings object, starting with server_url.
  auto settings = call_json("get_settings", R"({"username":"extra"})");
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->ok);
  EXPECT_TRUE(settings->text.starts_with(R"({"server_url":)")) << settings->text;
}

// Lookup is exact: other case, surrounding spaces, a shorter name, the empty name and a
// plugin-style name all miss, so `call` returns nothing.
TEST_F(Dispatcher, NamesOutsideTheTableAreLeftToTheShell) {
  for (const char* name : {"Get_settings", "get_settings ", " get_settings", "get_setting", "", "GAME_RUNNING",
                           "plugin:window|minimize"}) {
    EXPECT_FALSE(call_json(name, "{}").has_value()) << '"' << name << '"';
  }
}

TEST_F(Dispatcher, EveryCommandOfThePageIsRegistered) {
  const char* names[] = {
      "get_settings", "save_settings", "get_server_presets", "get_changelog", "open_external", "read_doc_image",
      "logout", "restore_session", "refresh_profile", "login_email", "set_avatar", "set_world_join_mode",
      "list_friends", "lookup_uid", "add_friend", "accept_friend", "remove_friend", "fetch_notifications",
      "dismiss_notification", "coop_invite_friend", "coop_request_join", "coop_respond_join_request",
      "coop_resolve_code", "admin_set_role", "admin_set_ban", "admin_list_security_events", "launch_game",
      "launch_host_coop", "launch_join_match", "launch_join_code", "game_running", "get_game_status",
      "install_game_update"};
  // The count catches an extra table entry that the name loop alone would not notice.
  EXPECT_EQ(vb::dispatch::table().size(), std::size(names));
  for (const char* name : names) {
    const auto* entry = vb::dispatch::find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->name, name);
  }
  // Exactly these six run inline. The loop checks both directions, so a listed command marked
  // otherwise fails, and so does any other command marked Inline.
  const char* inline_commands[] = {"get_settings", "save_settings", "get_server_presets", "get_changelog",
                                   "open_external", "logout"};
  for (const auto& entry : vb::dispatch::table()) {
    const bool is_inline = std::find_if(std::begin(inline_commands), std::end(inline_commands), [&](const char* n) {
                             return entry.name == n;
                           }) != std::end(inline_commands);
    EXPECT_EQ(entry.runs == vb::dispatch::Runs::Inline, is_inline) << entry.name;
  }
}

// Eight tasks in a row, each with its own promise; every one must be answered within ten seconds,
// so no answer is lost.
TEST_F(Dispatcher, TasksInQuickSuccessionEachGetTheirAnswer) {
  std::vector<std::future<Answer>> futures;
  for (int i = 0; i < 8; ++i) {
    auto promise = std::make_shared<std::promise<Answer>>();
    futures.push_back(promise->get_future());
    Invocation invocation{"game_running", vb::json::Value(vb::json::Object{}),
                          Reply(std::make_unique<RecordingSink>(promise))};
    ASSERT_TRUE(vb::dispatch_command(app_, &state_, std::move(invocation)));
  }
  for (auto& f : futures) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    f.get();
  }
}

TEST(Reply, AnswersOnceAndADroppedReplyRejects) {
  auto first = std::make_shared<std::promise<Answer>>();
  auto future = first->get_future();
  {
    Reply reply(std::make_unique<RecordingSink>(first));
    reply.resolve("1");
    reply.reject("late");  // ignored
    EXPECT_TRUE(reply.answered());
  }
  // Had the late reject reached the sink, the second `set_value` would have thrown; the stored
  // answer is the first.
  EXPECT_EQ(future.get().text, "1");

  auto dropped = std::make_shared<std::promise<Answer>>();
  auto dropped_future = dropped->get_future();
  { Reply reply(std::make_unique<RecordingSink>(dropped)); }
  auto answer = dropped_future.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.text.empty());
}

TEST(Reply, AHugeErrorTextReachesThePageShortened) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // 14 bytes of prefix plus 1048576 x's; the page receives only the first `kMaxErrorTextBytes`
  // bytes, followed by an ellipsis character.
  const std::string huge = "Serverfehler: " + std::string(1 << 20, 'x');
  Reply(std::make_unique<RecordingSink>(promise)).reject(huge);
  const auto text = future.get().text;
  EXPECT_EQ(text, huge.substr(0, vb::kMaxErrorTextBytes) + "\u2026");
}

TEST_F(Dispatcher, MissingStateIsReportedNotFollowed) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Invocation invocation{"get_settings", vb::json::Value(vb::json::Object{}),
                        Reply(std::make_unique<RecordingSink>(promise))};
  // With a null state the command still answers, rejecting with a text that names the state field,
  // rather than reading through the null pointer.
  ASSERT_TRUE(vb::dispatch_command(app_, nullptr, std::move(invocation)));
  EXPECT_EQ(future.get().text, "state not managed for field `state` on command `get_settings`");
}

}  // namespace
