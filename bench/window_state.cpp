// Asks the window manager, as a player's clicks do, to minimize, restore or
// focus the top-level window of one process, or closes it; and stands in for
// the game's window:
//
//   window_state <pid> minimize|activate|close|focused|count
//   window_state <pid> click <x> <y>
//   window_state type <text> <interval_ms>
//   window_state stand-in
//
// "minimize" sends the iconify request (WM_CHANGE_STATE), "activate" the
// request to show and focus the window (_NET_ACTIVE_WINDOW, as a task bar
// sends it), "close" the window manager's close request (WM_DELETE_WINDOW).
// "focused" prints 1 when the window holds the keyboard focus, else 0. The
// "click" moves the pointer to (x, y) inside the window and presses and
// releases the first button there, as a player's hand does (XTEST). The
// "type" presses and releases the keys of `text` (ASCII letters, digits and
// what the keyboard map holds, Shift where the character needs it) one every
// `interval_ms` on a fixed schedule, as a typing hand does, into whatever
// window holds the focus, and prints for each key the wall-clock time of its
// press in milliseconds (the clock the page's Date.now() reads). The
// other actions print how many windows they touched; exit 1 when the process
// has none. "stand-in" opens a plain window over the whole screen, which the
// window manager focuses as it focuses a game that starts, and keeps it
// until terminated.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The 32-bit items of a window property (type `type`), empty when absent.
std::vector<unsigned long> property(Display* display, Window window, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (name != None &&
      XGetWindowProperty(display, window, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    if (actual == type && format == 32) {
      const auto* items = reinterpret_cast<unsigned long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

long window_pid(Display* display, Window window) {
  const auto pid = property(display, window, XInternAtom(display, "_NET_WM_PID", True), XA_CARDINAL);
  return pid.size() == 1 ? static_cast<long>(pid[0]) : -1;
}

// The managed windows that belong to `pid`: the window manager's client
// list, leaving out the toolkit's 1 x 1 client-leader window.
std::vector<Window> windows_of(Display* display, long pid) {
  const Window root = DefaultRootWindow(display);
  std::vector<Window> out;
  for (unsigned long client : property(display, root, XInternAtom(display, "_NET_CLIENT_LIST", True), XA_WINDOW)) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, client, &attributes) == 0 || attributes.width * attributes.height <= 1) continue;
    if (window_pid(display, client) == pid) out.push_back(client);
  }
  return out;
}

void send_to_root(Display* display, Window window, const char* type, long l0, long l1 = 0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void request_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

bool has_focus(Display* display, Window window) {
  const auto active = property(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", True),
                               XA_WINDOW);
  return active.size() == 1 && active[0] == window;
}

// A window may go between listing it and asking about it (a window closing
// meanwhile): such a request fails harmlessly instead of ending the program.
int ignore_error(Display*, XErrorEvent*) { return 0; }

void click(Display* display, Window window, int x, int y) {
  int root_x = 0, root_y = 0;
  Window child = None;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, CurrentTime);
  XSync(display, False);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  struct timespec hold{0, 60'000'000};
  nanosleep(&hold, nullptr);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
}

double wall_ms() {
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

int type_text(Display* display, std::string_view text, long interval_ms) {
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  struct timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (const char c : text) {
    const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) {
      std::fprintf(stderr, "window_state: no key for '%c'\n", c);
      return 1;
    }
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    std::printf("%.3f\n", wall_ms());
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    due.tv_nsec += interval_ms * 1'000'000;
    due.tv_sec += due.tv_nsec / 1'000'000'000;
    due.tv_nsec %= 1'000'000'000;
  }
  std::fflush(stdout);
  return 0;
}

volatile std::sig_atomic_t stop = 0;

int stand_in(Display* display) {
  std::signal(SIGTERM, [](int) { stop = 1; });
  std::signal(SIGINT, [](int) { stop = 1; });
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
                          DisplayHeight(display, screen), 0, 0, 0x203040);
  XStoreName(display, window, "stand-in");
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  XMapWindow(display, window);
  XFlush(display);
  std::printf("%lu\n", window);
  std::fflush(stdout);
  while (stop == 0) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    struct timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool typing = argc == 4 && std::string_view(argv[1]) == "type";
  const std::string_view action = argc >= 3 ? argv[2] : argc == 2 ? argv[1] : "";
  const bool known = ((action == "minimize" || action == "activate" || action == "close" || action == "focused" ||
                       action == "count") &&
                      argc == 3) ||
                     (action == "click" && argc == 5) || (action == "stand-in" && argc == 2) || typing;
  if (!known) {
    std::fprintf(stderr, "usage: window_state <pid> minimize|activate|close|focused|count\n"
                         "       window_state <pid> click <x> <y>\n"
                         "       window_state type <text> <interval_ms>\n"
                         "       window_state stand-in\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_state: no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_error);
  if (action == "stand-in") return stand_in(display);
  if (typing) {
    const int status = type_text(display, argv[2], std::strtol(argv[3], nullptr, 10));
    XCloseDisplay(display);
    return status;
  }
  const std::vector<Window> windows = windows_of(display, std::strtol(argv[1], nullptr, 10));
  bool focused = false;
  for (Window window : windows) {
    if (action == "minimize") send_to_root(display, window, "WM_CHANGE_STATE", IconicState);
    if (action == "activate") send_to_root(display, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    if (action == "close") request_close(display, window);
    if (action == "focused") focused = focused || has_focus(display, window);
    if (action == "click") {
      click(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
      break;
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("%zu\n", action == "focused" ? static_cast<size_t>(focused) : windows.size());
  return windows.empty() ? 1 : 0;
}
