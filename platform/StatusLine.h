#pragma once

#include <string>
#include <string_view>

#include "platform/Control.h"

namespace platform {

// A one-part status bar along the bottom edge of its window, at its own height;
// accessibility tools see it with the status-bar role and its text as its name.
class StatusLine : public Control {
public:
  void Create(Window& parent);

  // Shows a GBK text in the one part; true when the bar took it.
  bool SetStatusText(std::string_view text);

  // The text shown, in GBK.
  std::string StatusText() const;
};

}  // namespace platform
