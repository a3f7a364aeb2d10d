/*
 * Funnels every job-end message into a single shared message box, adding to its text while it is
 * open and starting afresh once it is closed.
 */
#include "app/window/EndBox.h"

#include <string>

#include "platform/MessageBox.h"
#include "text/Text.h"

namespace {

platform::SharedMessageBox& TheBox() {
  static platform::SharedMessageBox box;
  return box;
}

}  // namespace

void ShowJobEndBox(std::string_view message, int style) {
  platform::SharedMessageBox& box = TheBox();
  if (!box.Open()) {
    box.Show(message, style);
    return;
  }
  // An end the user has not read yet stays above the newer one.
  const int joinedStyle = (box.Style() | style) & platform::kMessageBoxError
                              ? platform::kMessageBoxError
                              : platform::kMessageBoxInformation;
  // "A" shown with 64, then "B" with 16, reads "A", a blank line, "B" under the error icon.
  box.Show(JoinTexts(box.Text(), "\n\n", message), joinedStyle);
}

bool JobEndBoxOpen() { return TheBox().Open(); }

void CloseJobEndBox() { TheBox().Close(); }
