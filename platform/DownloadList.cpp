/*
 * Keeps a pop-up list of rows, each known by an id, above a toggle button at the end of a status
 * row. Create builds the toggle, the popover and the empty list; SetRow adds a row for a new id
 * and later passes on only what differs from the copy kept in the row's shown member. Clicks leave
 * through onFolder and onAction, with the id read back from data stored on the button. While
 * showing_ is set, the code itself is changing the toggle, and OnToggled ignores the signal. Once
 * the toggle is destroyed, the rows and the popover go with it.
 */
#include "platform/DownloadList.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/GLibOwners.h"
#include "platform/Gbk.h"
#include "platform/MainLoop.h"
#include "platform/StatusLine.h"

namespace platform {
namespace {

// The list pops up from the right end of the status row and stays right of
// the window's check boxes and the 保存全部相册 button beside them (which
// ends 440 pixels from the left of a 790-pixel client area), so that it never
// hides a control of the bottom row.
constexpr int kListWidth = 320;
// The list is as high as its rows need up to this many pixels, and scrolls beyond that.
constexpr int kListMaxHeight = 280;
constexpr char kRowButtonStyle[] = "button { padding: 0 4px; min-height: 0; margin: 0; }";
constexpr char kBarStyle[] = "progressbar trough, progressbar progress { min-height: 6px; }";
// Names under which a button carries its row id, its action number and its list, for the click
// handlers to read back.
constexpr char kRowKey[] = "vantoro-row";
constexpr char kActionKey[] = "vantoro-action";
constexpr char kListKey[] = "vantoro-list";

// The style context takes its own reference to the provider, so the one held here can go when the
// function returns. A provider added this way reaches this widget alone, not the widgets inside
// it, hence a call for every styled button.
void AddStyle(GtkWidget* widget, const char* css) {
  const GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
  if (gtk_css_provider_load_from_data(style.get(), css, -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(style.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

GtkWidget* NewLabel(bool bold) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  if (bold) {
    PangoAttrList* attributes = pango_attr_list_new();
    // The attribute list takes over the weight attribute, and the label takes its own reference to
    // the list, so only the list is released here.
    pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
  }
  return label;
}

void SetLabel(GtkWidget* label, std::string_view gbk) {
  const std::string text = GbkToUtf8(gbk);
  // Compared after the conversion, since the label holds UTF-8; an equal text causes no new
  // layout.
  if (text != gtk_label_get_text(GTK_LABEL(label)))
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void SetAccessibleName(GtkWidget* widget, std::string_view gbk) {
  atk_object_set_name(gtk_widget_get_accessible(widget), GbkToUtf8(gbk).c_str());
}

// GTK does not count a widget as its own ancestor, so the container itself is compared separately.
// A null widget, meaning that nothing has the focus, is not inside.
bool Inside(GtkWidget* widget, GtkWidget* container) {
  return widget && (widget == container || gtk_widget_is_ancestor(widget, container));
}

// The topmost ancestor of a widget that is in no window is not a GtkWindow, so the type is checked
// before the cast and the answer is then null.
GtkWidget* FocusOf(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  return GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
}

int RowIdOf(GtkWidget* widget) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kRowKey));
}

}  // namespace

// Comes before the other calls: until list_ is set, SetRow drops what it is given, and Show does
// nothing without a popover.
void DownloadList::Create(StatusLine& statusRow, std::string_view toggleLabel,
                          std::string_view title, std::string_view hideLabel) {
  ExpectMainLoopThread();
  toggle_ = gtk_toggle_button_new_with_label(GbkToUtf8(toggleLabel).c_str());
  gtk_widget_set_can_default(toggle_, FALSE);
  gtk_widget_set_valign(toggle_, GTK_ALIGN_CENTER);
  // Keeps a show-all on the window from revealing the toggle while the list is empty;
  // ShowToggleIfRows decides when it is seen.
  gtk_widget_set_no_show_all(toggle_, TRUE);
  AddStyle(toggle_, kRowButtonStyle);
  statusRow.PackAtEnd(toggle_);
  g_signal_connect(toggle_, "toggled", G_CALLBACK(OnToggled), this);
  g_signal_connect(toggle_, "destroy", G_CALLBACK(OnGone), this);

  popover_ = gtk_popover_new(toggle_);
  // list_ lives inside the popover, so both pointers are cleared together when the popover is
  // destroyed.
  g_signal_connect_swapped(popover_, "destroy", G_CALLBACK(+[](DownloadList* self) {
                             self->popover_ = nullptr;
                             self->list_ = nullptr;
                           }),
                           this);
  // A popover that is not modal takes no grab, so the rest of the window can still be used while
  // the list is open.
  gtk_popover_set_modal(GTK_POPOVER(popover_), FALSE);
  gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_TOP);
  g_signal_connect(popover_, "key-press-event", G_CALLBACK(OnKeyPressed), this);
  // However the popover came to close, the toggle must be released to match. Doing so emits
  // "toggled", so showing_ is held around it to keep OnToggled out.
  g_signal_connect_swapped(popover_, "closed", G_CALLBACK(+[](DownloadList* self) {
                             self->showing_ = true;
                             gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(self->toggle_), FALSE);
                             self->showing_ = false;
                           }),
                           this);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_size_request(content, kListWidth, -1);
  gtk_container_set_border_width(GTK_CONTAINER(content), 4);
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget* heading = NewLabel(true);
  SetLabel(heading, title);
  gtk_box_pack_start(GTK_BOX(header), heading, TRUE, TRUE, 0);
  GtkWidget* hide = gtk_button_new_with_label(GbkToUtf8(hideLabel).c_str());
  AddStyle(hide, kRowButtonStyle);
  g_signal_connect(hide, "clicked", G_CALLBACK(OnHideClicked), this);
  gtk_box_pack_end(GTK_BOX(header), hide, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), header, FALSE, FALSE, 0);

  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), kListMaxHeight);
  // Without this the scrolled window would not ask for the height of its rows, and the list would
  // stay small however many there are.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  list_ = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_), GTK_SELECTION_NONE);
  SetAccessibleName(list_, title);
  gtk_container_add(GTK_CONTAINER(scrolled), list_);
  gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(popover_), content);
  gtk_widget_show_all(content);
}

// Builds the row with empty labels, which SetRow fills in. The pointers returned are owned by
// their GTK containers and hold only until the row is destroyed, so the entry in rows_ must go
// along with the widget.
DownloadList::RowWidgets DownloadList::MakeRow(int id) {
  RowWidgets widgets;
  widgets.row = gtk_list_box_row_new();
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(widgets.row), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);

  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  widgets.name = NewLabel(true);
  gtk_label_set_ellipsize(GTK_LABEL(widgets.name), PANGO_ELLIPSIZE_END);
  widgets.state = NewLabel(false);
  gtk_box_pack_start(GTK_BOX(top), widgets.name, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(top), widgets.state, FALSE, FALSE, 0);

  GtkWidget* middle = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  widgets.bar = gtk_progress_bar_new();
  gtk_widget_set_valign(widgets.bar, GTK_ALIGN_CENTER);
  AddStyle(widgets.bar, kBarStyle);
  widgets.count = NewLabel(false);
  gtk_box_pack_start(GTK_BOX(middle), widgets.bar, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(middle), widgets.count, FALSE, FALSE, 0);

  widgets.folder = gtk_button_new_with_label("");
  gtk_button_set_relief(GTK_BUTTON(widgets.folder), GTK_RELIEF_NONE);
  AddStyle(widgets.folder, kRowButtonStyle);
  GtkWidget* path = gtk_bin_get_child(GTK_BIN(widgets.folder));
  gtk_label_set_ellipsize(GTK_LABEL(path), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(path), 0.0F);
  gtk_widget_set_halign(widgets.folder, GTK_ALIGN_START);
  g_object_set_data(G_OBJECT(widgets.folder), kRowKey, GINT_TO_POINTER(id));
  // Connected swapped with the button itself as data, so the handler receives the button and finds
  // both the list and the row id on it.
  g_signal_connect_swapped(
      widgets.folder, "clicked", G_CALLBACK(+[](GtkWidget* button) {
        auto* self = static_cast<DownloadList*>(g_object_get_data(G_OBJECT(button), kListKey));
        if (self && self->onFolder) self->onFolder(RowIdOf(button));
      }),
      widgets.folder);
  g_object_set_data(G_OBJECT(widgets.folder), kListKey, this);

  widgets.details = NewLabel(false);
  gtk_label_set_line_wrap(GTK_LABEL(widgets.details), TRUE);
  // The show-all below would otherwise reveal this label while it is empty; SetRow shows it once
  // it has a text.
  gtk_widget_set_no_show_all(widgets.details, TRUE);

  widgets.actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);

  for (GtkWidget* part : {top, middle, widgets.folder, widgets.details, widgets.actions}) {
    gtk_box_pack_start(GTK_BOX(box), part, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(widgets.row), box);
  gtk_widget_show_all(widgets.row);
  // Rows are appended, so they stand in the order in which their ids first arrived.
  gtk_container_add(GTK_CONTAINER(list_), widgets.row);
  return widgets;
}

// Replaces all the buttons when the number, order, action or label of any differs from those
// shown, and otherwise leaves them alone. Going from actions 1 and 2 to action 1 alone rebuilds
// the box with one button; a new row without actions returns at once, since none are shown yet.
void DownloadList::SetActions(int id, RowWidgets& widgets,
                              const std::vector<DownloadRow::Action>& actions) {
  const auto same = [](const DownloadRow::Action& a, const DownloadRow::Action& b) {
    return a.action == b.action && a.label == b.label;
  };
  if (std::equal(actions.begin(), actions.end(), widgets.shown.actions.begin(),
                 widgets.shown.actions.end(), same)) {
    return;
  }
  // A keyboard user whose button goes keeps the focus in the row.
  const bool focused = Inside(FocusOf(widgets.actions), widgets.actions);
  // The list returned is a copy, so destroying the children does not disturb the walk; g_list_free
  // then frees the copy, not the widgets.
  GList* children = gtk_container_get_children(GTK_CONTAINER(widgets.actions));
  for (GList* child = children; child; child = child->next) {
    gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  GtkWidget* first = nullptr;
  for (const DownloadRow::Action& action : actions) {
    GtkWidget* button = gtk_button_new_with_label(GbkToUtf8(action.label).c_str());
    AddStyle(button, kRowButtonStyle);
    g_object_set_data(G_OBJECT(button), kRowKey, GINT_TO_POINTER(id));
    g_object_set_data(G_OBJECT(button), kActionKey, GINT_TO_POINTER(action.action));
    g_object_set_data(G_OBJECT(button), kListKey, this);
    g_signal_connect(
        button, "clicked", G_CALLBACK(+[](GtkWidget* pressed, gpointer) {
          auto* self = static_cast<DownloadList*>(g_object_get_data(G_OBJECT(pressed), kListKey));
          // The callback may change this row and so destroy the pressed button: both numbers are
          // read before it runs, and the button is not touched afterwards.
          const int chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pressed), kActionKey));
          if (self && self->onAction) self->onAction(RowIdOf(pressed), chosen);
        }),
        nullptr);
    gtk_box_pack_start(GTK_BOX(widgets.actions), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    if (!first) first = button;
  }
  // With no new button to take the focus, the row itself gets it.
  if (focused) gtk_widget_grab_focus(first ? first : widgets.row);
}

// Adds a row for an unknown id, or updates the one there. If only the count goes from "3/10" to
// "4/10", the count label and the bar's accessible name change and the rest is left as it is.
void DownloadList::SetRow(int id, const DownloadRow& row) {
  ExpectMainLoopThread();
  if (!list_) return;
  auto found = rows_.find(id);
  const bool added = found == rows_.end();
  if (added) found = rows_.emplace(id, MakeRow(id)).first;
  RowWidgets& widgets = found->second;
  // A job changes its row at every photo, mostly only its count: only the
  // parts that differ from what the row shows are handed to the toolkit,
  // each of which relays out the row and tells the screen readers.
  const DownloadRow& shown = widgets.shown;
  // Every part of a new row counts as different, even one equal to the default in shown, so that
  // each widget gets its first value.
  const auto differs = [added](const auto& now, const auto& before) {
    return added || now != before;
  };
  if (differs(row.name, shown.name)) SetLabel(widgets.name, row.name);
  if (differs(row.state, shown.state)) SetLabel(widgets.state, row.state);
  if (differs(row.count, shown.count)) {
    SetLabel(widgets.count, row.count);
    SetAccessibleName(widgets.bar, row.count);
  }
  if (differs(row.fraction, shown.fraction)) {
    // A fraction outside the range is shown as the nearest end: 1.2 as a full bar, -0.1 as an
    // empty one.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widgets.bar),
                                  std::clamp(row.fraction, 0.0, 1.0));
  }
  // The button's own label stays the one made with it, which keeps its
  // ellipsis: setting the button's text would put a new label in its place.
  if (differs(row.folder, shown.folder)) {
    SetLabel(gtk_bin_get_child(GTK_BIN(widgets.folder)), row.folder);
  }
  if (differs(row.folderLabel, shown.folderLabel)) {
    SetAccessibleName(widgets.folder, row.folderLabel);
  }
  if (differs(row.details, shown.details)) {
    SetLabel(widgets.details, row.details);
    // A visible label takes up space in the row even without a text, so an empty one is hidden.
    gtk_widget_set_visible(widgets.details, !row.details.empty());
  }
  SetActions(id, widgets, row.actions);
  if (differs(row.accessibleName, shown.accessibleName)) {
    SetAccessibleName(widgets.row, row.accessibleName);
  }
  // Replaced only now, because the comparisons above, and the one in SetActions, need the earlier
  // values.
  widgets.shown = row;
  ShowToggleIfRows();
}

void DownloadList::RemoveRow(int id) {
  const auto found = rows_.find(id);
  if (found == rows_.end()) return;
  // Copied out first, because erasing the entry destroys the RowWidgets that holds the pointer. An
  // unknown id has already returned.
  GtkWidget* row = found->second.row;
  rows_.erase(found);
  // A keyboard user whose row goes keeps the focus in the list.
  const bool focused = Inside(FocusOf(row), row);
  if (list_) {
    gtk_widget_destroy(row);
    if (focused && !rows_.empty()) gtk_widget_grab_focus(rows_.begin()->second.row);
  }
  ShowToggleIfRows();
}

// Runs after every change to rows_ made by SetRow or RemoveRow. When the last row goes, the toggle
// disappears and an open popover is closed with it.
void DownloadList::ShowToggleIfRows() {
  if (!toggle_) return;
  gtk_widget_set_visible(toggle_, !rows_.empty());
  if (rows_.empty()) Hide();
}

// Does nothing while there are no rows. Pressing the toggle here emits "toggled", and without
// showing_ that would lead through OnToggled back into this method. The focus stays where it is,
// unlike when the user presses the toggle.
void DownloadList::Show() {
  if (!popover_ || rows_.empty()) return;
  showing_ = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_), TRUE);
  showing_ = false;
  gtk_popover_popup(GTK_POPOVER(popover_));
}

void DownloadList::Hide() {
  // Closing emits "closed", whose handler releases the toggle, so this method need not do it.
  if (popover_ && gtk_widget_get_visible(popover_)) gtk_popover_popdown(GTK_POPOVER(popover_));
}

bool DownloadList::Shown() const { return popover_ && gtk_widget_get_visible(popover_); }

void DownloadList::OnToggled(GtkWidget* toggle, DownloadList* self) {
  // The change came from Show or from the "closed" handler, which already take care of the
  // popover.
  if (self->showing_) return;
  if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle))) {
    self->Hide();
    return;
  }
  self->Show();
  // Shown by the user: the focus goes into the list, so that the keyboard
  // reaches its rows.
  if (!self->rows_.empty()) gtk_widget_grab_focus(self->rows_.begin()->second.row);
}

void DownloadList::OnHideClicked(GtkWidget*, DownloadList* self) {
  self->Hide();
  // The focus was on a button that vanishes with the popover, so it moves to the toggle, from
  // which the list can be opened again.
  if (self->toggle_) gtk_widget_grab_focus(self->toggle_);
}

int DownloadList::OnKeyPressed(GtkWidget*, void* event, DownloadList* self) {
  const auto* key = static_cast<const GdkEventKey*>(event);
  if (key->keyval != GDK_KEY_Escape) return FALSE;
  // Esc stops the running album rather than closing the list.
  if (self->onEscape) self->onEscape();
  // TRUE ends the key press here, so the popover's own Escape handling does not close it, even
  // when onEscape is not set. Other keys return FALSE and go on as usual.
  return TRUE;
}

void DownloadList::OnGone(GtkWidget*, DownloadList* self) {
  self->toggle_ = nullptr;
  // Only the entries are dropped; the row widgets themselves sit inside the popover and are
  // destroyed with it below.
  self->rows_.clear();
  // The popover goes with the toggle it points at, whether or not the
  // toolkit would take it along.
  if (self->popover_) gtk_widget_destroy(self->popover_);
}

}  // namespace platform
