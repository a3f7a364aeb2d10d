/*
 * Opens the address box's text in the browser on Enter, and frames the messages shown on the
 * status line.
 */
#include "app/window/AddressBar.h"

#include "app/window/MainForm.h"
#include "platform/EditBox.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

bool SetStatus(std::string_view message) {
  return StatusBar.SetStatusText(StatusLineText(message));
}

std::string StatusLineText(std::string_view message) {
  // The frame is GBK, so the message must be too, or the line mixes two encodings.
  return JoinTexts("状态："_gbk, message, ";");
}

void NavigateToAddress() { BrowserView.Navigate(AddressBox.EditText()); }

int OnAddressKeyDown(int keyCode, int /*modifierFlags*/) {
  if (keyCode != platform::kKeyEnter) return 0;
  NavigateToAddress();
  SetStatus("请选择需要下载的相册,然后点击解析相册"_gbk);
  return 0;
}
