// How the shell routes a page call: malformed messages, built-ins through
// the grant table, the page's own commands to the handler, and events only
// to subscribed names, in batches. A recording window stands in for the web
// view.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/grant_table.hpp"
#include "shell/web_window.hpp"

namespace vb::shell {
// Asset table of the packed test page, which the test context serves the page from.
const AssetTable& fixture_assets();
}  // namespace vb::shell

namespace {

using vb::Reply;
using vb::shell::App;

// One answer to a call: ok tells a resolve from a reject, and text holds the JSON or the refusal.
struct Answer {
  bool ok;
  std::string text;
};

// Writes the app's answer into an optional owned by the caller, which must outlive the sink; a
// later answer overwrites an earlier one.
class RecordingSink final : public Reply::Sink {
 public:
  explicit RecordingSink(std::optional<Answer>& out) : out_(out) {}
  void resolve(std::string json) override { out_ = Answer{true, std::move(json)}; }
  void reject(std::string text) override { out_ = Answer{false, std::move(text)}; }

 private:
  std::optional<Answer>& out_;
};

class RecordingWindow final : public vb::shell::WebWindow {
 public:
  // Records the script but keeps its completion callback uncalled, so the page counts as still
  // running it; the shell holds back the next event batch until run_scripts calls it.
  void evaluate(const std::string& script, std::function<void()> done) override {
    scripts.push_back(script);
    pending.push_back(std::move(done));
  }
  // The page has run every script so far.
  void run_scripts() {
    // exchange empties pending before the callbacks run, so a callback that leads to a new
    // evaluate adds to a fresh list, not to the one being walked.
    for (auto& done : std::exchange(pending, {})) done();
  }
  void minimize() override { actions.push_back("minimize"); }
  void close() override { actions.push_back("close"); }
  void start_dragging() override { actions.push_back("drag"); }
  void toggle_maximize_internal() override { actions.push_back("toggle"); }
  // 1280 by 760 is what the inner_size built-in is expected to report.
  vb::shell::WindowFacts facts() override {
    vb::shell::WindowFacts f;
    f.inner_size = f.outer_size = {1280, 760};
    f.title = "Vellumbrook Launcher";
    return f;
  }
  std::vector<vb::shell::Monitor> monitors() override { return {}; }
  std::optional<vb::shell::Monitor> current_monitor() override { return std::nullopt; }
  std::optional<vb::shell::Monitor> primary_monitor() override { return std::nullopt; }
  vb::shell::Point cursor_position() override { return {}; }

  std::vector<std::string> scripts;
  std::vector<std::function<void()>> pending;
  std::vector<std::string> actions;
};

// Runs the main loop's work until the window has `count` scripts (the next
// batch waits for a frame to pass); false when that never happens.
bool wait_for_scripts(const RecordingWindow& window, std::size_t count) {
  // The deadline keeps a batch that never comes from hanging the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (window.scripts.size() < count && std::chrono::steady_clock::now() < give_up) {
    // One non-blocking pass over the default main context, letting queued timers and idle work
    // run.
    g_main_context_iteration(nullptr, FALSE);
  }
  return window.scripts.size() >= count;
}

// A context with one default-built window, the page's policy and the fixture assets; the handler
// test expects calls from it to carry the label main.
vb::shell::Context test_context() {
  vb::shell::Context context;
  context.windows.emplace_back();
  context.csp = std::string(vb::shell::kPagePolicy);
  context.assets = &vb::shell::fixture_assets();
  return context;
}

class Routing : public ::testing::Test {
 protected:
  // The command handler claims only the exact name known and resolves its reply at once. For any
  // other name it returns false, which the app answers with a not-found refusal.
  Routing()
      : app_(test_context(), [this](App&, vb::Invocation&& invocation) {
          if (invocation.command != "known") return false;
          seen_.push_back(std::move(invocation));
          seen_.back().reply.resolve("\"handled\"");
          return true;
        }) {
    // Attached after construction so every script and window action reaches the recording window.
    app_.attach(&window_);
  }

  // handle_call must answer before it returns; if it does not, the check fails and a placeholder
  // refusal comes back.
  Answer call(std::string message) {
    std::optional<Answer> answer;
    app_.handle_call(std::move(message), Reply(std::make_unique<RecordingSink>(answer)));
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(Answer{false, "<none>"});
  }

  // window_ and seen_ are declared before app_, so they are built before it and destroyed after
  // it, which the handler's captured this and the attached window pointer rely on.
  RecordingWindow window_;
  std::vector<vb::Invocation> seen_;
  App app_;
};

// Empty text, non-JSON, a non-object, a missing cmd and a non-string cmd all get the same refusal.
TEST_F(Routing, MalformedMessagesAreRefused) {
  for (const char* message : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
    const Answer answer = call(message);
    EXPECT_FALSE(answer.ok) << message;
    EXPECT_EQ(answer.text, "Ungültige Nachricht an den Launcher.") << message;
  }
}

TEST_F(Routing, OwnCommandsGoToTheHandlerAndUnknownOnesAreNotFound) {
  // args are passed on as given, a missing args becomes an empty object, and a bytes array arrives
  // as a byte payload instead of JSON.
  EXPECT_EQ(call(R"({"cmd":"known","args":{"a":1}})").text, "\"handled\"");
  EXPECT_EQ(call(R"({"cmd":"known"})").text, "\"handled\"");
  EXPECT_EQ(call(R"({"cmd":"known","bytes":[1,2]})").text, "\"handled\"");
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(std::get<vb::json::Value>(seen_[0].args), vb::json::parse(R"({"a":1})").value());
  EXPECT_EQ(std::get<vb::json::Value>(seen_[1].args), vb::json::Value(vb::json::Object{}));
  EXPECT_EQ(std::get<vb::BytesPayload>(seen_[2].args).bytes, (std::vector<unsigned char>{1, 2}));
  EXPECT_EQ(seen_[0].window, "main");

  // Command names match exactly: a capital letter and a trailing space make a different name,
  // which is quoted back raw in the refusal.
  const Answer unknown = call(R"({"cmd":"Known ","args":{}})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "Command Known  not found");
}

// A built-in key goes through the grant table first, and a refused key gets refusal_text. A
// granted key the window does not serve gets its own not-provided text. A granted window action
// calls the matching window method once and answers null, while toggle_maximize stays refused even
// though internal_toggle_maximize is granted.
TEST_F(Routing, BuiltinsPassTheGrantTableFirst) {
  struct Case {
    const char* cmd;
    bool ok;
    const char* text;
    const char* action;
  };
  const Case cases[] = {
      {"plugin:window|minimize", true, "null", "minimize"},
      {"plugin:window|start_dragging", true, "null", "drag"},
      {"plugin:window|internal_toggle_maximize", true, "null", "toggle"},
      {"plugin:window|close", true, "null", "close"},
      {"plugin:window|inner_size", true, R"({"width":1280,"height":760})", nullptr},
      {"plugin:window|is_maximizable", true, "false", nullptr},
      {"plugin:window|title", true, "\"Vellumbrook Launcher\"", nullptr},
      {"plugin:app|version", true, "\"0.1.0\"", nullptr},
      {"plugin:app|identifier", true, "\"de.vellumbrook.launcher\"", nullptr},
      {"plugin:tray|new", false, "plugin:tray|new is not provided by this window", nullptr},
      {"plugin:window|set_size", false, nullptr, nullptr},
      {"plugin:window|toggle_maximize", false, nullptr, nullptr},
      {"plugin:webview|create_webview_window", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Cleared so each case sees only its own actions.
    window_.actions.clear();
    const Answer answer = call(std::string(R"({"cmd":")") + c.cmd + R"(","args":{"label":"main"}})");
    EXPECT_EQ(answer.ok, c.ok) << c.cmd;
    if (c.text != nullptr) {
      EXPECT_EQ(answer.text, c.text) << c.cmd;
    } else {
      EXPECT_EQ(answer.text, vb::shell::refusal_text(c.cmd)) << c.cmd;
    }
    // A read such as title must cause no action; a null action in the table means an empty list.
    EXPECT_EQ(window_.actions, c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{}) << c.cmd;
  }
  EXPECT_TRUE(seen_.empty()) << "built-ins never reach the command handler";
}

TEST_F(Routing, EventsGoOnlyToSubscribedNamesOfTheCurrentDocument) {
  app_.deliver("coop://presence", R"({"joins":1,"leaves":0})");
  // An event delivered before any listen produces no script.
  EXPECT_TRUE(window_.scripts.empty()) << "sent before the page subscribed";

  // listen answers with the handler number it was given.
  EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"coop://presence","handler":7}})").text, "7");
  app_.deliver("coop://presence", R"({"joins":1,"leaves":0})");
  app_.deliver("coop://notification", R"({})");
  // Only the subscribed name is delivered. The first event after a quiet time goes out at once, as
  // a one-item deliverAll batch.
  ASSERT_EQ(window_.scripts.size(), 1u);
  EXPECT_EQ(window_.scripts[0], R"(window.__VB_BRIDGE__.deliverAll([["coop://presence",{"joins":1,"leaves":0}]]);)");
  window_.run_scripts();

  // An event the page emits goes back through the same subscriptions, with its string payload
  // escaped inside the script.
  EXPECT_EQ(call(R"({"cmd":"plugin:event|emit","args":{"event":"coop://presence","payload":"x\"y"}})").text,
            "null");
  // This event follows a batch, so it waits for a frame and needs the main loop to run before it
  // appears.
  ASSERT_TRUE(wait_for_scripts(window_, 2));
  EXPECT_EQ(window_.scripts[1], R"(window.__VB_BRIDGE__.deliverAll([["coop://presence","x\"y"]]);)");
  window_.run_scripts();

  // After unlisten with that id, presence is dropped. new_document then clears every subscription,
  // so the progress listen made just before it no longer counts for deliver or emit.
  EXPECT_EQ(call(R"({"cmd":"plugin:event|unlisten","args":{"event":"coop://presence","eventId":7}})").text, "null");
  app_.deliver("coop://presence", "{}");
  call(R"({"cmd":"plugin:event|listen","args":{"event":"updater://progress","handler":1}})");
  app_.new_document();
  app_.deliver("updater://progress", "{}");
  app_.emit("updater://progress", "{}");
  // Enough main-loop passes for any held event to have gone out.
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(window_.scripts.size(), 2u) << "unsubscribed; a reloaded page starts without listeners";
}

TEST_F(Routing, EventsWaitingForThePageGoTogetherInOrder) {
  for (const char* name : {"coop://notification", "coop://presence", "updater://progress"}) {
    call(std::string(R"({"cmd":"plugin:event|listen","args":{"event":")") + name + R"(","handler":1}})");
  }
  app_.emit("coop://notification", R"({"id":"a"})");
  // The first event goes out at once, and its script is left unrun so everything after it has to
  // wait.
  ASSERT_EQ(window_.scripts.size(), 1u) << "the first event after a quiet time goes at once";

  // While the page has not run that script, a flood waits; then it comes as
  // one script: the newest thousand notifications in order, of each state
  // (the installer's: of each stage) the newest only, unreadable payloads
  // never.
  app_.emit("updater://progress", R"({"stage":"downloading","percent":1})");
  // 3000 more notifications, with ids 0 to 2999, after the one already sent.
  for (int i = 0; i < 3000; ++i) app_.emit("coop://notification", R"({"id":")" + std::to_string(i) + R"("})");
  app_.emit("coop://presence", R"({"joins":1,"leaves":0})");
  app_.emit("updater://progress", R"({"stage":"downloading","percent":2})");
  app_.emit("updater://progress", R"({"stage":"verifying","percent":100})");
  app_.emit("coop://notification", "{not json");
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  // However long the loop runs, nothing more goes out while the page has not finished the first
  // script.
  ASSERT_EQ(window_.scripts.size(), 1u) << "nothing more before the page ran the last batch";

  window_.run_scripts();
  ASSERT_TRUE(wait_for_scripts(window_, 2));
  const std::string& batch = window_.scripts[1];
  // Only the newest thousand notifications are kept, so of ids 0 to 2999 the batch starts at 2000;
  // id a went out in the first script.
  EXPECT_TRUE(batch.starts_with(R"(window.__VB_BRIDGE__.deliverAll([["coop://notification",{"id":"2000"}],)")) << batch.substr(0, 120);
  // Progress keeps the newest entry per stage. Downloading 2 replaces downloading 1 and sits where
  // it was emitted, after presence, while verifying stays as a separate entry.
  EXPECT_TRUE(batch.ends_with(R"(["coop://notification",{"id":"2999"}],["coop://presence",{"joins":1,"leaves":0}],)"
                              R"(["updater://progress",{"stage":"downloading","percent":2}],)"
                              R"(["updater://progress",{"stage":"verifying","percent":100}]]);)"))
      << batch.substr(batch.size() - 250);
  // The replaced progress entry and the unreadable payload are absent.
  EXPECT_EQ(batch.find(R"("percent":1})"), std::string::npos);
  EXPECT_EQ(batch.find("not json"), std::string::npos);

  // Once the page runs the second batch nothing is queued, so no third script comes.
  window_.run_scripts();
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(window_.scripts.size(), 2u) << "nothing waits any more";
}

// Event calls name the argument that failed. The event name must keep to letters, digits, -, /, :
// and _, so it cannot break out of the delivered script. handler must be an unsigned 32-bit
// number, not a string.
TEST_F(Routing, EventCallsCheckTheirArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd":"plugin:event|listen","args":{"handler":1}})",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {R"({"cmd":"plugin:event|listen","args":{"event":"a\");alert(1);//","handler":1}})",
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
       "`:` and `_`."},
      {R"({"cmd":"plugin:event|listen","args":{"event":"ok","handler":"1"}})",
       "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u32"},
  };
  for (const auto& [message, text] : cases) {
    const Answer answer = call(message);
    EXPECT_FALSE(answer.ok) << message;
    EXPECT_EQ(answer.text, text) << message;
  }
}

}  // namespace
