// The shell's own commands that the page may call by a "plugin:AREA|COMMAND"
// key: events (listen, unlisten, emit), window control (minimize, close,
// start dragging, the drag area's maximize toggle) and reading facts of the
// window and the application. Granted keys this shell does not provide
// answer an error saying so. The grant check comes before (grant_table).
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "base/result.hpp"
#include "shell/context.hpp"
#include "shell/event_hub.hpp"

namespace vb::shell {

struct Point {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};

struct Monitor {
  std::string name;
  Point position;  // physical pixels
  Size size;
  double scale_factor = 1;
};

struct WindowFacts {
  std::string title;
  Point position;  // physical pixels
  Size inner_size;
  Size outer_size;
  double scale_factor = 1;
  bool focused = false, maximized = false, minimized = false, fullscreen = false, visible = false;
  bool resizable = false, decorated = false, always_on_top = false, always_on_bottom = false;
  bool dark_theme = true;
};

// What the built-ins do to the window; the web view layer implements it.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  // Closes the window once the current call has been answered.
  virtual void close() = 0;
  virtual void start_dragging() = 0;
  // Restores a maximized window or maximizes a maximizable one, but only
  // when the window is resizable.
  virtual void toggle_maximize_internal() = 0;
  virtual WindowFacts facts() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> current_monitor() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Point cursor_position() = 0;
};

class BuiltinHost {
 public:
  virtual ~BuiltinHost() = default;
  virtual WindowControl& window() = 0;
  virtual EventHub& events() = 0;
  // Hands an event to the page (when it listens); payload is JSON text.
  virtual void deliver(std::string_view event, std::string payload_json) = 0;
  virtual const Context& context() = 0;
};

struct BuiltinCall {
  std::string_view key;
  const json::Value& args;
  BuiltinHost& host;
};

// One granted built-in key and its action (null: granted, but not provided
// by this window). The grant table is the list of these keys.
struct BuiltinEntry {
  std::string_view key;
  Result<std::string> (*run)(const BuiltinCall& call);
};

// The 95 granted keys, sorted, each with its action.
std::span<const BuiltinEntry> builtin_table();

// The entry of exactly this key, or null.
const BuiltinEntry* find_builtin(std::string_view key);

// Runs a granted built-in; the answer is JSON text. A key without an action
// answers "<key> is not provided by this window".
Result<std::string> run_builtin(std::string_view key, const json::Value& args, BuiltinHost& host);

}  // namespace vb::shell
