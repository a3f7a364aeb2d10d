#pragma once

#include <string>
#include <string_view>

#include "platform/Control.h"

namespace platform {

// A one-part status bar along the bottom edge of its window, at its own height;
// accessibility tools see it with the status-bar role and its text as its name.
// A progress bar at its right end shows how far a long task is, beside the text.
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
};

}  // namespace platform
