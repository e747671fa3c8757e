// Moving the undecorated window from the page's drag area, as GTK's own
// title bars do: a press there only arms the move, and the window manager is
// asked to move the window once the pointer has travelled the drag threshold
// with the primary button still held. A press that is already over (a
// touchpad tap: press and release within a few milliseconds, before the
// page's call reaches the main thread) arms nothing, so the window never
// starts a move that waits for a release that has already happened.
#pragma once

#include <gtk/gtk.h>

namespace vb::shell {

class WindowDrag {
 public:
  WindowDrag() = default;
  WindowDrag(const WindowDrag&) = delete;
  WindowDrag& operator=(const WindowDrag&) = delete;

  // Follows the pointer over `events` (the widget that receives the window's
  // pointer events) to move `window`. Call once, before the window shows.
  void attach(GtkWindow* window, GtkWidget* events);

  // The page's press on its drag area: arms the move when the primary button
  // is still down, else does nothing.
  void arm();

 private:
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data);

  GtkWindow* window_ = nullptr;
  bool armed_ = false;
  double start_x_ = 0;
  double start_y_ = 0;
};

}  // namespace vb::shell
