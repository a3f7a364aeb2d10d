#pragma once

#include <gtk/gtk.h>

namespace platform {

// A container that gives each child exactly the pixel rectangle it was
// placed at, whatever the child would prefer, and asks for no minimum size
// itself, so that the window can shrink freely.
GtkWidget* ClientAreaNew();

// Puts a new child at a rectangle, or moves an existing one to it.
void ClientAreaPlace(GtkWidget* area, GtkWidget* child, int left, int top, int width, int height);

}  // namespace platform
