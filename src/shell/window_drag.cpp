/*
 * Lets a press on the page's drag area move the window. `arm` reads the pointer through GDK and
 * records the press point only while the primary button is still down. The motion and release
 * handlers that `attach` connects then either disarm, or, once the pointer has travelled the drag
 * threshold, hand the move to the window manager. `armed_` is the only state the three share.
 * `arm` does nothing until `attach` has set `window_`.
 */
#include "shell/window_drag.hpp"

#include <cmath>

namespace vb::shell {

void WindowDrag::attach(GtkWindow* window, GtkWidget* events) {
  window_ = window;
  // Connected before the web view's own handlers and never stopping the
  // event: the page sees every motion and release as before.
  g_signal_connect(events, "motion-notify-event", G_CALLBACK(&on_motion), this);
  g_signal_connect(events, "button-release-event", G_CALLBACK(&on_release), this);
}

void WindowDrag::arm() {
  armed_ = false;
  if (window_ == nullptr) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_))));
  if (surface == nullptr || pointer == nullptr) return;
  GdkModifierType state{};
  gdk_device_get_state(pointer, surface, nullptr, &state);
  if ((state & GDK_BUTTON1_MASK) == 0) return;  // released already: a click, not a drag
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  start_x_ = x;
  start_y_ = y;
  armed_ = true;
}

gboolean WindowDrag::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<WindowDrag*>(data);
  if (!self->armed_) return FALSE;
  if ((event->state & GDK_BUTTON1_MASK) == 0) {
    self->armed_ = false;  // the release went elsewhere
    return FALSE;
  }
  int threshold = 8;
  g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
  // Both axes must stay under the threshold to keep waiting. With 8, a move of 5 right and 9 down
  // starts the move.
  if (std::abs(event->x_root - self->start_x_) < threshold && std::abs(event->y_root - self->start_y_) < threshold) {
    return FALSE;
  }
  self->armed_ = false;
  gtk_window_begin_move_drag(self->window_, 1, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                             event->time);
  return FALSE;
}

gboolean WindowDrag::on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == 1) static_cast<WindowDrag*>(data)->armed_ = false;
  return FALSE;
}

}  // namespace vb::shell
