/*
 * Runs the launcher's shell. App takes calls from the page, sends built-in commands through a
 * grant check and all others to the command handler, and pushes events back to the page. Events
 * from emit and deliver pass through one queue in a shared Delivery record; its scheduled and
 * running flags allow at most one batch to be pending or executing, and batches start at least a
 * frame apart. Callbacks posted to the main loop hold a weak_ptr to Delivery, so they do nothing
 * once App is gone. Builder::run creates the App, runs setup, opens the window and blocks in the
 * main loop.
 */
#include "shell/app.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "base/json/json.hpp"
#include "shell/event_queue.hpp"
#include "shell/grant_table.hpp"
#include "shell/web_window.hpp"

namespace vb::shell {

namespace {

constexpr const char* kBadMessage = "Ungültige Nachricht an den Launcher.";

// Tests drive the window through WebDriver; only they ask for it.
bool automation_requested() {
  // Only the exact value "1" turns automation on; "true" or "yes" does not.
  const char* value = std::getenv("VELLUMBROOK_AUTOMATION");
  return value != nullptr && std::string_view(value) == "1";
}

// At most one delivery of events a frame.
constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

// Shared between App and its posted callbacks; every member is read and written under `mutex`.
struct App::Delivery {
  std::mutex mutex;
  EventQueue queue;
  bool scheduled = false;  // a delivery is on the main loop's list
  bool running = false;    // the page has not yet run the last batch
  std::chrono::steady_clock::time_point last{};
};

App::App(Context context, CommandHandler handler)
    : context_(std::move(context)), handler_(std::move(handler)), delivery_(std::make_shared<Delivery>()) {}

App::~App() { runtime_.stop(); }

void App::emit(std::string_view event, std::string payload_json) {
  // Only well-formed JSON becomes part of the delivery script.
  if (!payload_json.empty() && !json::parse(payload_json)) return;
  queue_event(std::string(event), std::move(payload_json));
}

void App::deliver(std::string_view event, std::string payload_json) {
  if (!events_.subscribed(event)) return;
  // The same way as the launcher's own events, so all keep their order.
  queue_event(std::string(event), std::move(payload_json));
}

void App::queue_event(std::string event, std::string payload_json) {
  {
    std::lock_guard lock(delivery_->mutex);
    delivery_->queue.push(std::move(event), std::move(payload_json));
    // While a delivery is pending, or the page is still running the last batch, the event only
    // waits in the queue; delivered() schedules it once running ends.
    if (delivery_->scheduled || delivery_->running) return;
    delivery_->scheduled = true;
  }
  schedule_delivery();
}

void App::schedule_delivery() {
  std::chrono::steady_clock::time_point last;
  {
    std::lock_guard lock(delivery_->mutex);
    last = delivery_->last;
  }
  // The time left until a frame after the last delivery: if the last delivery was 10 ms ago, the
  // wait is 6 ms. Rounding is upward, and a negative value means the next delivery is already due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(last + kFrame - std::chrono::steady_clock::now());
  // `this` is captured raw, so the weak_ptr lock is what stops the call after App and its Delivery
  // are destroyed.
  post_to_main_after(wait, [this, alive = std::weak_ptr(delivery_)] {
    if (alive.lock()) deliver_waiting();
  });
}

void App::deliver_waiting() {
  std::vector<QueuedEvent> batch;
  {
    std::lock_guard lock(delivery_->mutex);
    delivery_->scheduled = false;
    batch = delivery_->queue.take();
    // With nothing to send, this returns with `running` false, so the next queue_event schedules
    // again.
    if (batch.empty()) return;
    delivery_->running = true;
    delivery_->last = std::chrono::steady_clock::now();
  }
  // Subscriptions are checked here again, which also filters emit's events, since those were
  // queued without a check.
  std::erase_if(batch, [this](const QueuedEvent& e) { return !events_.subscribed(e.name); });
  // Without a window, or with nothing left, this finishes at once so `running` clears and anything
  // queued meanwhile gets scheduled.
  if (window_ == nullptr || batch.empty()) return delivered();
  window_->evaluate(batch_delivery_script(batch), [this, alive = std::weak_ptr(delivery_)] {
    if (alive.lock()) delivered();
  });
}

void App::delivered() {
  {
    std::lock_guard lock(delivery_->mutex);
    delivery_->running = false;
    // Events that arrived while the page was running are picked up only here, because queue_event
    // skipped scheduling for them.
    if (delivery_->scheduled || delivery_->queue.empty()) return;
    delivery_->scheduled = true;
  }
  schedule_delivery();
}

WindowControl& App::window() { return *window_; }

void App::handle_call(std::string message, Reply reply) {
  auto parsed = json::parse(message);
  const json::Value* name = parsed ? parsed->find("cmd") : nullptr;
  // A message that is not JSON, or that has no string `cmd`, is rejected.
  if (name == nullptr || !name->is_string()) return reply.reject(kBadMessage);

  Invocation invocation;
  invocation.command = *name->if_string();
  invocation.window = context_.main_window().label;
  // `bytes` takes precedence over `args`. A non-integer element becomes 0, and each integer is cut
  // to its low byte by the unsigned char cast, so 257 gives 1.
  if (const json::Value* bytes = parsed->find("bytes"); bytes != nullptr && bytes->is_array()) {
    BytesPayload payload;
    for (const auto& b : *bytes->if_array()) {
      const std::int64_t* v = b.if_int64();
      payload.bytes.push_back(v != nullptr ? static_cast<unsigned char>(*v) : 0);
    }
    invocation.args = std::move(payload);
  } else if (json::Value* args = parsed->find("args"); args != nullptr) {
    invocation.args = std::move(*args);
  } else {
    // With neither member present, the command gets an empty object.
    invocation.args = json::Value(json::Object{});
  }

  if (is_builtin_key(invocation.command)) {
    // Calls reach here only from the packaged page's top frame.
    if (!is_granted(invocation.command, Caller{invocation.window, true})) {
      return reply.reject(refusal_text(invocation.command));
    }
    // A built-in called with `bytes` receives this empty object instead.
    static const json::Value kNoArgs{json::Object{}};
    const auto* args = std::get_if<json::Value>(&invocation.args);
    auto answer = run_builtin(invocation.command, args != nullptr ? *args : kNoArgs, *this);
    return answer ? reply.resolve(std::move(*answer)) : reply.reject(std::move(answer.error()));
  }

  // The reply travels with the invocation so that the handler answers it itself.
  invocation.reply = std::move(reply);
  if (!handler_(*this, std::move(invocation))) {
    invocation.reply.reject("Command " + invocation.command + " not found");
  }
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(App::CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Status Builder::run(Context context) {
  // Without a display, neither the App nor a window is created.
  if (!init_toolkit()) return fail("cannot open a window: no display");
  App app(std::move(context), handler_);
  if (setup_) setup_(app);
  WindowOptions options;
  options.automation = automation_requested();
#ifndef NDEBUG
  // Developer tools are on only in builds without NDEBUG.
  options.developer_tools = true;
#endif
  WindowCallbacks callbacks{
      .on_call = [&app](std::string message, Reply reply) { app.handle_call(std::move(message), std::move(reply)); },
      .on_new_document = [&app] { app.new_document(); },
  };
  auto window = create_window(app.context(), options, std::move(callbacks));
  app.attach(window.get());
  run_main_loop();
  // Detached after the loop ends, so any later delivery finds no window and skips evaluation.
  app.attach(nullptr);
  return {};
}

}  // namespace vb::shell
