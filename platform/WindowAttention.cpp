#include "platform/WindowAttention.h"

#include <gtk/gtk.h>

#include "platform/Window.h"

namespace platform {
namespace {

// X11 leaves clearing the hint to the program; left set, the window would
// stay marked after the user has seen it.
gboolean OnFocusedAgain(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(OnFocusedAgain), nullptr);
  return FALSE;
}

}  // namespace

bool IsActiveWindow(const Window& window) {
  return window.Widget() && gtk_window_is_active(GTK_WINDOW(window.Widget()));
}

void RequestAttention(Window& window) {
  GtkWidget* widget = window.Widget();
  if (!widget) return;
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnFocusedAgain), nullptr);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocusedAgain), nullptr);
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), TRUE);
}

}  // namespace platform
