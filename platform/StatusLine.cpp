#include "platform/StatusLine.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/GLibOwners.h"
#include "platform/Gbk.h"
#include "platform/MainLoop.h"
#include "platform/Window.h"

namespace platform {
namespace {

// The frame holds a row of the label, the action button, the progress bar
// and whatever is packed at its end.
constexpr int kProgressWidth = 150;
// The theme's bar is a hairline; this thickness still fits inside the line
// of text, so showing the bar never changes the status line's height.
constexpr char kProgressStyle[] = "progressbar trough, progressbar progress { min-height: 8px; }";
// Buttons in the row stay as high as its line of text, so that the status
// line keeps the height the window's layout gives it room for.
constexpr char kRowButtonStyle[] = "button { padding: 0 4px; min-height: 0; margin: 0; }";
// Child positions in the row.
constexpr int kLabelChild = 0;
constexpr int kActionChild = 1;
constexpr int kProgressChild = 2;

void AddStyle(GtkWidget* widget, const char* css) {
  const GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
  if (gtk_css_provider_load_from_data(style.get(), css, -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(style.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

GtkWidget* RowOf(GtkWidget* bar) { return gtk_bin_get_child(GTK_BIN(bar)); }

GtkWidget* ChildOf(GtkWidget* bar, int index) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(RowOf(bar)));
  auto* child = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return child;
}

GtkLabel* LabelOf(GtkWidget* bar) { return GTK_LABEL(ChildOf(bar, kLabelChild)); }

GtkWidget* ActionOf(GtkWidget* bar) { return ChildOf(bar, kActionChild); }

GtkProgressBar* ProgressOf(GtkWidget* bar) {
  return GTK_PROGRESS_BAR(ChildOf(bar, kProgressChild));
}

GtkWidget* NewProgressBar() {
  GtkWidget* progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(progress, kProgressWidth, -1);
  gtk_widget_set_valign(progress, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_end(progress, 4);
  gtk_widget_set_no_show_all(progress, TRUE);
  AddStyle(progress, kProgressStyle);
  return progress;
}

GtkWidget* NewActionButton() {
  GtkWidget* button = gtk_button_new_with_label("");
  gtk_widget_set_can_default(button, FALSE);
  gtk_widget_set_no_show_all(button, TRUE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  AddStyle(button, kRowButtonStyle);
  return button;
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
  GtkWidget* action = NewActionButton();
  gtk_box_pack_start(GTK_BOX(row), action, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), NewProgressBar(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar), row);
  gtk_widget_show(label);
  gtk_widget_show(row);
  g_signal_connect(action, "clicked", G_CALLBACK(OnActionClicked), this);
  g_signal_connect(bar, "key-press-event", G_CALLBACK(OnKeyPressed), this);
  // Screen readers find the status line by its role and read its name, and
  // announce it when the name changes: the frame carries both.
  atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_STATUSBAR);

  // A status bar sizes itself: the height its font needs, measured once it
  // is in its window and styled as it will be shown, along the bottom edge,
  // with the action button counted as shown.
  Attach(parent, bar, 0, 0, parent.ClientWidth(), 0);
  gtk_widget_show(action);
  int height = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &height);
  gtk_widget_hide(action);
  SetHeight(height);
  SetTop(parent.ClientHeight() - height);
}

void StatusLine::PackAtEnd(GtkWidget* widget) {
  if (Exists()) gtk_box_pack_end(GTK_BOX(RowOf(Widget())), widget, FALSE, FALSE, 0);
}

void StatusLine::ShowActionButton(std::string_view label) {
  if (!Exists()) return;
  GtkWidget* action = ActionOf(Widget());
  gtk_button_set_label(GTK_BUTTON(action), GbkToUtf8(label).c_str());
  gtk_widget_show(action);
}

void StatusLine::HideActionButton() {
  if (Exists()) gtk_widget_hide(ActionOf(Widget()));
}

bool StatusLine::ActionButtonShown() const {
  return Exists() && gtk_widget_get_visible(ActionOf(Widget()));
}

void StatusLine::OnActionClicked(GtkWidget*, StatusLine* self) {
  if (self->onAction) self->onAction();
}

int StatusLine::OnKeyPressed(GtkWidget*, void* event, StatusLine* self) {
  const auto* key = static_cast<const GdkEventKey*>(event);
  if (key->keyval != GDK_KEY_Escape || !self->onEscape) return FALSE;
  self->onEscape();
  return TRUE;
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
