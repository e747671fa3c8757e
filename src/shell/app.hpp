// The shell's application: built from the application context with a setup
// hook and the handler of the page's own commands, it owns the managed
// state, the runtime and the window, and routes every page call either to a
// built-in (through the grant table) or to the command handler.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "app/dispatcher.hpp"
#include "base/app_handle.hpp"
#include "base/runtime.hpp"
#include "shell/builtins.hpp"
#include "shell/context.hpp"
#include "shell/event_hub.hpp"

namespace vb::shell {

class WebWindow;

class App final : public AppHandle, public BuiltinHost {
 public:
  using CommandHandler = std::function<bool(App&, Invocation&&)>;

  App(Context context, CommandHandler handler);
  ~App() override;

  // AppHandle: any thread. Events wait in a bounded queue (event_queue.hpp)
  // and reach the page in batches: one script for everything that waited,
  // the next only once the page has run the last and a frame has passed, so
  // a flood of pushes never floods the page.
  void emit(std::string_view event, std::string payload_json) override;
  Runtime& runtime() override { return runtime_; }

  // Managed state: one value per type, registered by the setup hook before
  // the page's first call.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    managed_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  T* state() const {
    auto it = managed_.find(std::type_index(typeid(T)));
    return it == managed_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // One call from the page (main thread): {"cmd": name, "args": {...}}.
  void handle_call(std::string message, Reply reply);
  void new_document() { events_.clear(); }
  void attach(WebWindow* window) { window_ = window; }

  // BuiltinHost: main thread.
  WindowControl& window() override;
  EventHub& events() override { return events_; }
  void deliver(std::string_view event, std::string payload_json) override;
  const Context& context() override { return context_; }

 private:
  struct Delivery;
  void queue_event(std::string event, std::string payload_json);
  void schedule_delivery();
  void deliver_waiting();
  void delivered();

  Context context_;
  CommandHandler handler_;
  // Outlives the managed state, whose HTTP client watches its connections
  // with the runtime's reactor.
  Runtime runtime_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed_;
  EventHub events_;
  WebWindow* window_ = nullptr;
  // Shared with the callbacks on the main loop, which do nothing once the
  // app has gone.
  std::shared_ptr<Delivery> delivery_;
};

class Builder {
 public:
  using SetupHook = std::function<void(App&)>;

  Builder& setup(SetupHook hook);
  Builder& invoke_handler(App::CommandHandler handler);

  // Opens the window the context describes and runs until it has closed.
  // Fails when the window cannot be shown (no display).
  Status run(Context context);

 private:
  SetupHook setup_;
  App::CommandHandler handler_;
};

}  // namespace vb::shell
