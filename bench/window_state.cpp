// Minimizes, restores and closes the top-level windows of one process on an
// X display, as a window manager does for the player:
//
//   window_state <pid> hide|show|close|count
//
// Under Xvfb there is no window manager to carry out a minimize request, so
// the window benchmarks unmap the window themselves ("hide"; "show" maps it
// again). GTK takes an unmap it did not ask for as "iconified", and WebKit
// then reports the page hidden, as after a real minimize. "close" sends the
// window manager's close request (WM_DELETE_WINDOW). Prints how many windows
// it touched; exits 1 when the process has none.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// The root's children that belong to `pid`, leaving out override-redirect
// helpers (tooltips, menus) and the toolkit's 1 x 1 client-leader window.
std::vector<Window> windows_of(Display* display, long pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  std::vector<Window> out;
  if (pid_atom == None) return out;
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) return out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.override_redirect ||
        attributes.width * attributes.height <= 1) {
      continue;
    }
    if (window_pid(display, children[i], pid_atom) == pid) out.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return out;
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view action = argc == 3 ? argv[2] : "";
  if (action != "hide" && action != "show" && action != "close" && action != "count") {
    std::fprintf(stderr, "usage: window_state <pid> hide|show|close|count\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_state: no display\n");
    return 1;
  }
  const std::vector<Window> windows = windows_of(display, std::strtol(argv[1], nullptr, 10));
  for (Window window : windows) {
    if (action == "hide") XUnmapWindow(display, window);
    if (action == "show") XMapWindow(display, window);
    if (action == "close") request_close(display, window);
  }
  XSync(display, False);
  XCloseDisplay(display);
  std::printf("%zu\n", windows.size());
  return windows.empty() ? 1 : 0;
}
