/*
 * Converts a GBK text to UTF-8 once and gives that copy to both GTK selections; the length -1
 * means up to the terminating zero.
 */
#include "platform/Clipboard.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/Gbk.h"
#include "platform/MainLoop.h"

namespace platform {

void CopyToClipboard(std::string_view gbkText) {
  ExpectMainLoopThread();
  const std::string text = GbkToUtf8(gbkText);
  for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY}) {
    gtk_clipboard_set_text(gtk_clipboard_get(selection), text.c_str(), -1);
  }
}

}  // namespace platform
