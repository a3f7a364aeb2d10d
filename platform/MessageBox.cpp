/*
 * Shows message boxes in two ways, both built by NewBox. ShowMessageBox makes a new window per
 * call and shares it between the response handler and the call's cancel hook; OnBoxResponse
 * destroys the window and then completes the call. SharedMessageBox keeps at most one window,
 * updates it in place while open and reports nothing back. Both null the dialog pointer before
 * destroying the widget, so a later Destroy does not touch it again.
 */
#include "platform/MessageBox.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/AsyncCall.h"
#include "platform/GLibOwners.h"
#include "platform/Gbk.h"

namespace platform {
namespace {

GtkMessageType MessageTypeOf(int style) {
  // Error wins when both bits are set: 16 + 64 = 80 gives the error icon.
  if (style & kMessageBoxError) return GTK_MESSAGE_ERROR;
  if (style & kMessageBoxInformation) return GTK_MESSAGE_INFO;
  return GTK_MESSAGE_OTHER;
}

// The second button's answer; OK answers GTK_RESPONSE_OK, a closed window
// GTK_RESPONSE_DELETE_EVENT.
constexpr gint kSecondButtonResponse = GTK_RESPONSE_ACCEPT;

GtkWidget* NewBox(std::string_view text, int style, std::string_view secondButton) {
  // The text goes in as an argument to "%s", so a percent sign in it is shown and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), MessageTypeOf(style),
                                             GTK_BUTTONS_OK, "%s", GbkToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "信息");
  if (!secondButton.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), GbkToUtf8(secondButton).c_str(),
                          kSecondButtonResponse);
    // Enter answers OK, as in a box with OK alone.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
  }
  return dialog;
}

// An open box; it is destroyed once, by its response or by a cancel,
// whichever comes first.
struct OpenBox {
  GtkWidget* dialog = nullptr;
  GObjectPtr<GtkWindowGroup> group{gtk_window_group_new()};

  void Destroy() {
    if (dialog) gtk_widget_destroy(std::exchange(dialog, nullptr));
  }
};

// Answered true for the second button.
using BoxCall = AsyncCall<bool>;

struct BoxShare {
  std::shared_ptr<OpenBox> box;
  std::shared_ptr<BoxCall> call;
};

void OnBoxResponse(GtkDialog*, gint response, gpointer data) {
  // Copied so that box and call stay alive here after the dialog, and with it the connection, is
  // gone.
  const BoxShare share = *static_cast<BoxShare*>(data);
  // Closing the window first means the answer's callback finds it already gone.
  share.box->Destroy();
  share.call->Complete(response == kSecondButtonResponse);
}

void DeleteBoxShare(gpointer data, GClosure*) { delete static_cast<BoxShare*>(data); }

}  // namespace

PendingCall ShowMessageBox(std::string_view gbkText, int style, std::function<void()> closed) {
  // With no second label there is no second button, so the answer is always false and is dropped;
  // an empty `closed` is allowed.
  return ShowMessageBox(gbkText, style, {}, [closed = std::move(closed)](bool /*second*/) {
    if (closed) closed();
  });
}

PendingCall ShowMessageBox(std::string_view gbkText, int style, std::string_view secondButton,
                           std::function<void(bool second)> answered) {
  ExpectMainLoopThread();
  auto box = std::make_shared<OpenBox>();
  box->dialog = NewBox(gbkText, style, secondButton);
  auto call = BoxCall::Start(std::move(answered));
  call->OnCancel([box] { box->Destroy(); });
  // A box without owner leaves the main window usable (kept on purpose, see
  // docs/compatibility.md): its own window group keeps it from grabbing the
  // main window's input.
  gtk_window_group_add_window(box->group.get(), GTK_WINDOW(box->dialog));
  g_signal_connect_data(box->dialog, "response", G_CALLBACK(OnBoxResponse), new BoxShare{box, call},
                        DeleteBoxShare, GConnectFlags(0));
  gtk_widget_show(box->dialog);
  return call->Handle();
}

struct SharedMessageBox::Box {
  GtkWidget* dialog = nullptr;
  GObjectPtr<GtkWindowGroup> group{gtk_window_group_new()};
  std::string text;
  int style = 0;

  void Destroy() {
    if (dialog) gtk_widget_destroy(std::exchange(dialog, nullptr));
    // Text and Style return these two fields, so they are reset here to match a closed box.
    text.clear();
    style = 0;
  }
};

namespace {

void OnSharedBoxResponse(GtkDialog*, gint, gpointer data) {
  static_cast<SharedMessageBox*>(data)->Close();
}

}  // namespace

SharedMessageBox::SharedMessageBox() : box_(std::make_unique<Box>()) {}

SharedMessageBox::~SharedMessageBox() { Close(); }

void SharedMessageBox::Show(std::string_view gbkText, int style) {
  ExpectMainLoopThread();
  if (!box_->dialog) {
    box_->dialog = NewBox(gbkText, style, {});
    gtk_window_group_add_window(box_->group.get(), GTK_WINDOW(box_->dialog));
    // The handler holds a bare pointer to this object, which works because the destructor closes
    // the box and disconnects it.
    g_signal_connect(box_->dialog, "response", G_CALLBACK(OnSharedBoxResponse), this);
    gtk_widget_show(box_->dialog);
  } else {
    g_object_set(box_->dialog, "text", GbkToUtf8(gbkText).c_str(), "message-type",
                 MessageTypeOf(style), nullptr);
  }
  box_->text = gbkText;
  box_->style = style;
}

bool SharedMessageBox::Open() const { return box_->dialog != nullptr; }

std::string SharedMessageBox::Text() const { return box_->text; }

int SharedMessageBox::Style() const { return box_->style; }

void SharedMessageBox::Close() {
  // Disconnected first, so no response can reach this object from a dialog on its way out. The
  // response handler itself calls this, as GObject allows disconnecting during an emission.
  if (box_->dialog) g_signal_handlers_disconnect_by_data(box_->dialog, this);
  box_->Destroy();
}

}  // namespace platform
