/*
 * Wraps a GTK top-level window and passes its size changes and its end on through onResized and
 * onDestroyed. Create builds the window and its client area, lets the caller fill it, raises the
 * first size and then shows it. Later sizes come from the client area's callback or from
 * minimising and restoring, and all of them go through RaiseResized, which drops repeats. When GTK
 * destroys the window, the handler nulls window_ and client_, so code that runs after a callback
 * has to test them again.
 */
#include "platform/Window.h"

#include <gtk/gtk.h>

#include "platform/ClientArea.h"
#include "platform/Gbk.h"

extern "C" void vantoro_register_resource();

namespace platform {
namespace {

// The controls are laid out at fixed pixel sizes (docs/compatibility.md)
// drawn for a compact font and small paddings; the theme's roomier defaults
// would not fit them. Only the main window takes this style.
constexpr char kWindowStyleClass[] = "vantoro-main";
constexpr char kWindowStyle[] =
    "window.vantoro-main * { font-size: 9pt; }"
    "window.vantoro-main button { padding: 2px 4px; min-height: 0; min-width: 0; }"
    "window.vantoro-main checkbutton { padding: 0; }"
    "window.vantoro-main checkbutton check { margin: 0 3px 0 0; min-width: 13px; min-height: 13px; "
    "}"
    "window.vantoro-main entry { min-height: 0; padding-top: 0; padding-bottom: 0; }";

// The provider is built on the first call and kept for the life of the process. It is added to the
// whole screen, so the style class put on this window is what confines the rules to it.
void ApplyWindowStyle(GtkWidget* window) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kWindowStyle, -1, nullptr);
    return css;
  }();
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), kWindowStyleClass);
}

}  // namespace

Window::~Window() {
  if (window_) {
    // Disconnecting first keeps OnGtkDestroyed from running on an object that is being destructed,
    // so onDestroyed is not raised here. Destroy() leaves the handler connected and does raise it.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

void Window::Destroy() {
  if (window_) gtk_widget_destroy(window_);
}

void Window::Create(std::string_view caption, const std::function<void()>& onCreated, int left,
                    int top, int clientWidth, int clientHeight) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  ApplyWindowStyle(window_);
  gtk_window_set_title(GTK_WINDOW(window_), GbkToUtf8(caption).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), clientWidth, clientHeight);
  gtk_window_move(GTK_WINDOW(window_), left, top);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnGtkDestroyed), this);

  client_ = ClientAreaNew(OnClientSized, this);
  gtk_container_add(GTK_CONTAINER(window_), client_);
  // Stored before onCreated runs, so that the callback can already read the client size.
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;

  if (onCreated) onCreated();
  // Both onCreated and onResized may destroy the window, which nulls window_; hence a test after
  // each.
  if (!window_) return;
  RaiseResized(clientWidth, clientHeight);
  if (!window_) return;

  // Until this is set, OnClientSized ignores allocations, so the size passed to Create is the
  // first one raised.
  sized_ = true;
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnStateChanged), this);
  ShowUnfocused();
}

void Window::ShowUnfocused() {
  // Showing a window focuses its first control, and an edit box selects its
  // text when it gets the focus; the window starts with no control focused,
  // so it is shown with a Tab chain that reaches none.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GList* chain = nullptr;
  // onCreated may have called SetTabOrder already. That chain is put back after showing; without
  // one, the chain is unset, because an empty chain left in place would keep Tab from reaching any
  // control.
  const bool hadChain = gtk_container_get_focus_chain(GTK_CONTAINER(client_), &chain);
  gtk_container_set_focus_chain(GTK_CONTAINER(client_), nullptr);
  gtk_widget_show(client_);
  gtk_widget_show(window_);
  if (hadChain) {
    gtk_container_set_focus_chain(GTK_CONTAINER(client_), chain);
  } else {
    gtk_container_unset_focus_chain(GTK_CONTAINER(client_));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
  gtk_window_set_focus(GTK_WINDOW(window_), nullptr);
}

int Window::OuterWidth() const {
  if (!window_) return 0;
  GdkWindow* native = gtk_widget_get_window(window_);
  if (!native) return clientWidth_;
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  return frame.width;
}

void Window::SetLargeIcon() {
  if (!window_) return;
  // The static makes the registration run once, ahead of the first lookup of an icon path.
  static const bool registered = (vantoro_register_resource(), true);
  (void)registered;
  GList* icons = nullptr;
  for (const char* size : {"16", "32", "48", "128"}) {
    const std::string path = std::string("/org/vantoro/Vantoro/icons/") + size + ".png";
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) {
      icons = g_list_append(icons, icon);
    }
  }
  if (icons) gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  // GTK holds its own references to the icons it was given, so the list and the references taken
  // here are released.
  g_list_free_full(icons, g_object_unref);
}

void Window::ClearFocus() {
  if (window_) gtk_window_set_focus(GTK_WINDOW(window_), nullptr);
}

void Window::SetTabOrder(std::initializer_list<GtkWidget*> widgets) {
  if (!client_) return;
  GList* chain = nullptr;
  for (GtkWidget* widget : widgets) {
    // Null widgets are skipped, so a control without a widget leaves no gap in the order.
    if (widget) chain = g_list_append(chain, widget);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(client_), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
}

void Window::OnClientSized(int width, int height, void* window) {
  auto* self = static_cast<Window*>(window);
  // Allocations that arrive while minimised are dropped, so they can't overwrite the 0 × 0 already
  // reported.
  if (self->sized_ && !self->minimised_) self->RaiseResized(width, height);
}

int Window::OnStateChanged(GtkWidget*, void* event, Window* self) {
  const auto* state = static_cast<const GdkEventWindowState*>(event);
  if (!(state->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  self->minimised_ = state->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  // A minimised window has no client area: tell the layout so, and lay it
  // out again for the real size once the window is back.
  if (self->minimised_) {
    self->RaiseResized(0, 0);
  } else if (self->client_) {
    // The restored size gets through RaiseResized even if it is the old one: 800 × 600, minimised
    // to 0 × 0, then 800 × 600 again raises twice.
    self->RaiseResized(gtk_widget_get_allocated_width(self->client_),
                       gtk_widget_get_allocated_height(self->client_));
  }
  return FALSE;
}

void Window::OnGtkDestroyed(GtkWidget*, Window* self) {
  // Cleared before the callback, so Exists() is already false inside onDestroyed.
  self->window_ = nullptr;
  self->client_ = nullptr;
  if (self->onDestroyed) self->onDestroyed();
}

void Window::RaiseResized(int width, int height) {
  // resizedOnce_ lets the first call through, although Create has already stored the same size.
  if (width == clientWidth_ && height == clientHeight_ && resizedOnce_) return;
  resizedOnce_ = true;
  // Stored before the callback, so ClientWidth() and ClientHeight() agree with its arguments.
  clientWidth_ = width;
  clientHeight_ = height;
  if (onResized) onResized(width, height);
}

}  // namespace platform
