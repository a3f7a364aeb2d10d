#include "platform/StatusLine.h"

#include <gtk/gtk.h>

#include "platform/Gbk.h"
#include "platform/Window.h"

namespace platform {
namespace {

GtkLabel* LabelOf(GtkWidget* bar) { return GTK_LABEL(gtk_bin_get_child(GTK_BIN(bar))); }

}  // namespace

void StatusLine::Create(Window& parent) {
  GtkWidget* bar = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(bar), GTK_SHADOW_IN);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_widget_set_margin_start(label, 4);
  gtk_widget_set_margin_end(label, 4);
  gtk_widget_set_margin_top(label, 2);
  gtk_widget_set_margin_bottom(label, 2);
  gtk_container_add(GTK_CONTAINER(bar), label);
  gtk_widget_show(label);
  // Screen readers find the status line by its role and read its name, and
  // announce it when the name changes: the frame carries both.
  atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_STATUSBAR);

  // A status bar sizes itself: the height its font needs, measured once it
  // is in its window and styled as it will be shown, along the bottom edge.
  Attach(parent, bar, 0, 0, parent.ClientWidth(), 0);
  int height = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &height);
  SetHeight(height);
  SetTop(parent.ClientHeight() - height);
}

bool StatusLine::SetStatusText(std::string_view text) {
  if (!Exists()) return false;
  const std::string shown = GbkToUtf8(text);
  gtk_label_set_text(LabelOf(Widget()), shown.c_str());
  atk_object_set_name(gtk_widget_get_accessible(Widget()), shown.c_str());
  return true;
}

std::string StatusLine::StatusText() const {
  if (!Exists()) return {};
  return Utf8ToGbk(gtk_label_get_text(LabelOf(Widget())));
}

}  // namespace platform
