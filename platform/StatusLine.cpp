#include "platform/StatusLine.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/GLibOwners.h"
#include "platform/Gbk.h"
#include "platform/MainLoop.h"
#include "platform/Window.h"

namespace platform {
namespace {

// The frame holds a row of the label and, at its right end, the progress bar.
constexpr int kProgressWidth = 150;
// The theme's bar is a hairline; this thickness still fits inside the line
// of text, so showing the bar never changes the status line's height.
constexpr char kProgressStyle[] = "progressbar trough, progressbar progress { min-height: 8px; }";

GtkWidget* RowOf(GtkWidget* bar) { return gtk_bin_get_child(GTK_BIN(bar)); }

GtkWidget* ChildOf(GtkWidget* bar, int index) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(RowOf(bar)));
  auto* child = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return child;
}

GtkLabel* LabelOf(GtkWidget* bar) { return GTK_LABEL(ChildOf(bar, 0)); }

GtkProgressBar* ProgressOf(GtkWidget* bar) { return GTK_PROGRESS_BAR(ChildOf(bar, 1)); }

GtkWidget* NewProgressBar() {
  GtkWidget* progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(progress, kProgressWidth, -1);
  gtk_widget_set_valign(progress, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_end(progress, 4);
  gtk_widget_set_no_show_all(progress, TRUE);
  const GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
  if (gtk_css_provider_load_from_data(style.get(), kProgressStyle, -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(progress),
                                   GTK_STYLE_PROVIDER(style.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  return progress;
}

}  // namespace

void StatusLine::Create(Window& parent) {
  GtkWidget* bar = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(bar), GTK_SHADOW_IN);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_widget_set_margin_start(label, 4);
  gtk_widget_set_margin_end(label, 4);
  gtk_widget_set_margin_top(label, 2);
  gtk_widget_set_margin_bottom(label, 2);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), NewProgressBar(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar), row);
  gtk_widget_show(label);
  gtk_widget_show(row);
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

void StatusLine::ShowProgress(double fraction) {
  ExpectMainLoopThread();
  if (!Exists()) return;
  GtkProgressBar* progress = ProgressOf(Widget());
  gtk_progress_bar_set_fraction(progress, std::clamp(fraction, 0.0, 1.0));
  gtk_widget_show(GTK_WIDGET(progress));
}

void StatusLine::HideProgress() {
  ExpectMainLoopThread();
  if (Exists()) gtk_widget_hide(GTK_WIDGET(ProgressOf(Widget())));
}

bool StatusLine::ProgressShown() const {
  return Exists() && gtk_widget_get_visible(GTK_WIDGET(ProgressOf(Widget())));
}

double StatusLine::ProgressFraction() const {
  return Exists() ? gtk_progress_bar_get_fraction(ProgressOf(Widget())) : 0.0;
}

}  // namespace platform
