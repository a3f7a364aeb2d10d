/*
 * Builds a dialog of tick boxes, one per link, and turns its response into one asynchronous
 * answer. ChooseLinks creates an OpenChooser and a ChooserCall and shares both with the response
 * handler, while the call's cancel hook keeps the chooser. NewRow records the tick boxes in link
 * order, and OnChooserResponse reads them back in that order. A response and a cancel both end in
 * OpenChooser::Destroy, so whichever comes first closes the window. The boxes must be read before
 * that, since destroying the dialog destroys them too.
 */
#include "platform/LinkChooser.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/AsyncCall.h"
#include "platform/GLibOwners.h"
#include "platform/Gbk.h"

namespace platform {
namespace {

// The open window and its tick boxes in link order; it is destroyed once, by
// the answer or by a cancel.
struct OpenChooser {
  GtkWidget* dialog = nullptr;
  GObjectPtr<GtkWindowGroup> group{gtk_window_group_new()};
  std::vector<GtkWidget*> boxes;

  void Destroy() {
    boxes.clear();
    // The pointer is nulled before the widget goes, so a second or nested Destroy finds nothing
    // left to destroy.
    if (dialog) gtk_widget_destroy(std::exchange(dialog, nullptr));
  }
};

using ChooserCall = AsyncCall<std::optional<std::vector<bool>>>;

struct ChooserShare {
  std::shared_ptr<OpenChooser> chooser;
  std::shared_ptr<ChooserCall> call;
};

void OnChooserResponse(GtkDialog*, gint response, gpointer data) {
  // The copy keeps the chooser and the call alive through the handler, whatever becomes of the
  // connection's own data once the dialog is destroyed.
  const ChooserShare share = *static_cast<ChooserShare*>(data);
  std::optional<std::vector<bool>> answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    // An accepted answer holds a vector even when there were no links; any other response leaves
    // the optional without one. With three boxes, the first and last ticked, it is {true, false,
    // true}.
    answer.emplace();
    for (GtkWidget* box : share.chooser->boxes) {
      answer->push_back(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)) != FALSE);
    }
  }
  share.chooser->Destroy();
  share.call->Complete(std::move(answer));
}

void DeleteChooserShare(gpointer data, GClosure*) { delete static_cast<ChooserShare*>(data); }

// One row: the tick box named by the link's text, the address beside it in
// grey, so that links with the same text can be told apart.
GtkWidget* NewRow(const ChoosableLink& link, std::vector<GtkWidget*>& boxes) {
  const std::string text = GbkToUtf8(link.text.empty() ? link.address : link.text);
  GtkWidget* box = gtk_check_button_new_with_label(text.c_str());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), link.ticked);
  gtk_widget_set_tooltip_text(box, GbkToUtf8(link.address).c_str());
  boxes.push_back(box);
  GtkWidget* address = gtk_label_new(GbkToUtf8(link.address).c_str());
  gtk_widget_set_sensitive(address, FALSE);
  // A long address is shortened in the middle instead of widening the window; its start and end
  // stay readable.
  gtk_label_set_ellipsize(GTK_LABEL(address), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(address), 1.0F);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_pack_start(GTK_BOX(row), box, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), address, TRUE, TRUE, 0);
  return row;
}

}  // namespace

PendingCall ChooseLinks(std::string_view title, std::string_view prompt,
                        std::string_view confirmLabel, const std::vector<ChoosableLink>& links,
                        std::function<void(std::optional<std::vector<bool>>)> chosen) {
  ExpectMainLoopThread();
  auto chooser = std::make_shared<OpenChooser>();
  auto call = ChooserCall::Start(std::move(chosen));
  call->OnCancel([chooser] { chooser->Destroy(); });
  chooser->dialog = gtk_dialog_new_with_buttons(
      GbkToUtf8(title).c_str(), nullptr, GtkDialogFlags(0), "取消", GTK_RESPONSE_CANCEL,
      GbkToUtf8(confirmLabel).c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser->dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_default_size(GTK_WINDOW(chooser->dialog), 640, 480);

  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  for (const ChoosableLink& link : links) {
    gtk_container_add(GTK_CONTAINER(list), NewRow(link, chooser->boxes));
  }
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), list);
  GtkWidget* label = gtk_label_new(GbkToUtf8(prompt).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(chooser->dialog));
  gtk_box_set_spacing(GTK_BOX(content), 6);
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);

  // As the message boxes: a group of its own keeps the main window usable.
  gtk_window_group_add_window(chooser->group.get(), GTK_WINDOW(chooser->dialog));
  // The handler owns this share and DeleteChooserShare frees it when the connection goes, so the
  // chooser and the call outlive this function while the window is open.
  g_signal_connect_data(chooser->dialog, "response", G_CALLBACK(OnChooserResponse),
                        new ChooserShare{chooser, call}, DeleteChooserShare, GConnectFlags(0));
  gtk_widget_show_all(chooser->dialog);
  // Enter confirms the boxes as offered; Tab reaches the list.
  gtk_widget_grab_focus(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser->dialog), GTK_RESPONSE_ACCEPT));
  return call->Handle();
}

}  // namespace platform
