#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Control.h"

namespace platform {

// A one-part status bar along the bottom edge of its window, at its own height;
// accessibility tools see it with the status-bar role and its text as its name.
// Beside the text: an action button for the task the line tells of (hidden
// until shown), a progress bar of how far that task is, and at the right end
// a place for another control of the row (DownloadList's toggle).
class StatusLine : public Control {
public:
  void Create(Window& parent);

  // Shows a GBK text in the one part; true when the bar took it.
  bool SetStatusText(std::string_view text);

  // The text shown, in GBK.
  std::string StatusText() const;

  // Shows the progress bar filled to `fraction`, clamped to 0..1; the text,
  // and the status line's own rectangle, stay as they are.
  void ShowProgress(double fraction);

  // Hides the progress bar; the text gets the whole width again.
  void HideProgress();

  // Whether the progress bar is shown, and how full it is (0 once destroyed).
  bool ProgressShown() const;
  double ProgressFraction() const;

  // Shows the action button with a GBK label, or hides it; a Tab stop while shown.
  void ShowActionButton(std::string_view label);
  void HideActionButton();
  bool ActionButtonShown() const;

  // Puts a widget at the row's right end; for the platform layer.
  void PackAtEnd(GtkWidget* widget);

  // The action button was pressed.
  std::function<void()> onAction;
  // Esc was pressed while a control of the status row had the focus.
  std::function<void()> onEscape;

private:
  static void OnActionClicked(GtkWidget*, StatusLine* self);
  static int OnKeyPressed(GtkWidget*, void* event, StatusLine* self);
};

}  // namespace platform
