#include "platform/CheckBox.h"

#include <gtk/gtk.h>

#include "platform/Gbk.h"
#include "platform/Window.h"

namespace platform {

void CheckBox::Create(Window& parent, std::string_view text, int left, int top, int width,
                      int height) {
  GtkWidget* box = gtk_check_button_new_with_label(GbkToUtf8(text).c_str());
  // A label longer than the box is cut with an ellipsis instead of widening it.
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(box));
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  Attach(parent, box, left, top, width, height);
}

int CheckBox::CheckState() const {
  if (!Exists()) return 0;
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget())) ? 1 : 0;
}

void CheckBox::SetCheckState(int state) {
  if (Exists()) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget()), state == 1);
}

}  // namespace platform
