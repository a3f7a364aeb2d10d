#include "platform/BrowserPolicy.h"

namespace platform {
namespace {

// Script dialogs are answered at once, as a person who cancels would, and a
// page that asks before it is left is left.
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, const bool* silent) {
  if (!*silent) return FALSE;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // An unanswered prompt returns null to the page, as a cancelled one does.
      break;
  }
  return TRUE;
}

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, const bool* silent) {
  if (!*silent) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, const bool* silent) {
  if (!*silent) return FALSE;
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// A response the view cannot show would become a download; the program
// stores nothing but album folders, so it is not taken.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (webkit_response_policy_decision_is_mime_type_supported(
          WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Whatever still starts a download (a link with a download attribute, say)
// is stopped before it writes anything.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// A new window opens in this view instead. A window opened without an
// address, which a script would write into, is not opened at all: loading
// it would blank the page the user is on.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && *uri && g_strcmp0(uri, "about:blank") != 0)
    webkit_web_view_load_request(view, request);
  return nullptr;
}

}  // namespace

void AttachBrowserPolicy(WebKitWebView* view, const bool* silent) {
  g_signal_connect(webkit_web_view_get_context(view), "download-started",
                   G_CALLBACK(OnDownloadStarted), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), const_cast<bool*>(silent));
  g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest),
                   const_cast<bool*>(silent));
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnRunFileChooser),
                   const_cast<bool*>(silent));
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
}

}  // namespace platform
