/*
 * Ties one GTK widget to a C++ object that may live longer than it. Attach and Adopt first release
 * the widget held before, then watch the new one's "destroy" signal to clear widget_. The setters
 * store a value and pass the whole rectangle to ClientAreaPlace through ApplyGeometry.
 */
#include "platform/Control.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/ClientArea.h"
#include "platform/Window.h"

namespace platform {

Control::~Control() { Release(); }

void Control::Attach(Window& parent, GtkWidget* widget, int left, int top, int width, int height) {
  Release();
  if (!parent.ClientArea()) {
    // No container will own the widget, so its floating reference is sunk and dropped, which frees
    // it.
    g_object_ref_sink(widget);
    g_object_unref(widget);
    return;
  }
  widget_ = widget;
  left_ = left;
  top_ = top;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // The window destroys its children; forget the widget then, so that the
  // object turns inert instead of touching freed memory.
  g_signal_connect(widget_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, Control* self) { self->widget_ = nullptr; }), this);
  ClientAreaPlace(parent.ClientArea(), widget_, left_, top_, width_, height_);
  gtk_widget_show(widget_);
}

void Control::Adopt(GtkWidget* widget, int width, int height) {
  Release();
  widget_ = widget;
  left_ = 0;
  top_ = 0;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  g_signal_connect(widget_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, Control* self) { self->widget_ = nullptr; }), this);
}

void Control::Release() {
  if (!widget_) return;
  GtkWidget* widget = widget_;
  // The pointer is cleared and the handler disconnected before the destroy, so that the signal
  // cannot reach an object already in its destructor.
  widget_ = nullptr;
  g_signal_handlers_disconnect_by_data(widget, this);
  gtk_widget_destroy(widget);
}

void Control::SetTop(int top) {
  top_ = top;
  ApplyGeometry();
}

void Control::SetWidth(int width) {
  width_ = std::max(width, 0);
  ApplyGeometry();
}

void Control::SetHeight(int height) {
  height_ = std::max(height, 0);
  ApplyGeometry();
}

void Control::ApplyGeometry() {
  if (!widget_) return;
  GtkWidget* area = gtk_widget_get_parent(widget_);
  if (area) ClientAreaPlace(area, widget_, left_, top_, width_, height_);
}

}  // namespace platform
