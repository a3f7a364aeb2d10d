#pragma once

#include <gtk/gtk.h>

namespace platform {

// Told the area's new size before its children are allocated, so that it can
// place them anew for that size within the same allocation.
using ClientAreaSized = void (*)(int width, int height, gpointer data);

// A container that gives each child exactly the pixel rectangle it was
// placed at, whatever the child would prefer, and asks for no minimum size
// itself, so that the window can shrink freely.
GtkWidget* ClientAreaNew(ClientAreaSized onSized, gpointer data);

// Puts a new child at a rectangle, or moves an existing one to it.
void ClientAreaPlace(GtkWidget* area, GtkWidget* child, int left, int top, int width, int height);

}  // namespace platform
