// The window and its web view, seen from the rest of the shell. The one
// implementation is WebKitGTK (gtk_window.cpp); another web view could take
// its place behind this interface. Everything here runs on the main thread,
// except post_to_main.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "shell/builtins.hpp"
#include "shell/context.hpp"

namespace vb::shell {

struct WindowOptions {
  // Created as controlled by a WebDriver session (tests only).
  bool automation = false;
  bool developer_tools = false;
};

struct WindowCallbacks {
  // One call from the packaged page's top frame: the message text the
  // bridge posted ({"cmd":…,"args":…}) and where its answer goes.
  std::function<void(std::string message, Reply reply)> on_call;
  // A new document starts loading; its event listeners start from none.
  std::function<void()> on_new_document;
};

class WebWindow : public WindowControl {
 public:
  // Runs a script in the page's top frame; its result is dropped.
  virtual void evaluate(const std::string& script) = 0;
};

// Prepares the toolkit; false when there is no display to open a window on.
bool init_toolkit();

// Creates the window "main" of the context, showing its page.
std::unique_ptr<WebWindow> create_window(const Context& context, WindowOptions options, WindowCallbacks callbacks);

// Runs the main loop until the window has closed.
void run_main_loop();

// Runs fn on the main thread (at once when called there).
void post_to_main(std::function<void()> fn);

}  // namespace vb::shell
