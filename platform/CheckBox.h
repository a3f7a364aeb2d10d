#pragma once

#include <string_view>

#include "platform/Control.h"

namespace platform {

// A check box that toggles itself when clicked; a Tab stop.
class CheckBox : public Control {
public:
  // Creates the box with a GBK label.
  void Create(Window& parent, std::string_view text, int left, int top, int width, int height);

  // 1 when ticked, else 0 (also once destroyed).
  int CheckState() const;

  // Ticks the box for 1, clears it for 0.
  void SetCheckState(int state);
};

}  // namespace platform
