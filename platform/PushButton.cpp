/*
 * Wraps a GTK button whose "clicked" signal, raised by the user or by Click(), ends in the
 * onClicked handler if one is set.
 */
#include "platform/PushButton.h"

#include <gtk/gtk.h>

#include "platform/Gbk.h"
#include "platform/Window.h"

namespace platform {

void PushButton::Create(Window& parent, std::string_view text, int left, int top, int width,
                        int height) {
  GtkWidget* button = gtk_button_new_with_label(GbkToUtf8(text).c_str());
  gtk_widget_set_can_default(button, FALSE);
  gtk_label_set_ellipsize(GTK_LABEL(gtk_bin_get_child(GTK_BIN(button))), PANGO_ELLIPSIZE_END);
  // GTK keeps the bare `this`, so the object must stay at its address while the button can emit.
  g_signal_connect(button, "clicked", G_CALLBACK(OnGtkClicked), this);
  Attach(parent, button, left, top, width, height);
}

void PushButton::Click() {
  if (Exists()) gtk_button_clicked(GTK_BUTTON(Widget()));
}

void PushButton::OnGtkClicked(GtkWidget*, PushButton* self) {
  if (self->onClicked) self->onClicked();
}

}  // namespace platform
