// The window and its web view, seen from the rest of the shell. The one
// implementation is WebKitGTK (gtk_window.cpp); another web view could take
// its place behind this interface. Everything here runs on the main thread,
// except post_to_main.
#pragma once
#include <chrono>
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
  // Runs a script in the page's top frame; its result is dropped. `done` is
  // called on the main thread once the page has run it (or could not).
  virtual void evaluate(const std::string& script, std::function<void()> done) = 0;
};

// Prepares the toolkit; false when there is no display to open a window on.
bool init_toolkit();

// Creates the window "main" of the context, showing its page.
std::unique_ptr<WebWindow> create_window(const Context& context, WindowOptions options, WindowCallbacks callbacks);

// Brings the open window to the front (restored, raised, focused); false
// when no window is open (not yet, or closed already).
bool present_window();

// Runs the main loop until the window has closed.
void run_main_loop();

// Runs fn on the main thread (at once when called there).
void post_to_main(std::function<void()> fn);

// Runs fn on the main thread after `delay` (as post_to_main when it is zero).
void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace vb::shell
