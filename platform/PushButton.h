#pragma once

#include <functional>
#include <string_view>

#include "platform/Control.h"

namespace platform {

// A push button, not a default button; a Tab stop.
class PushButton : public Control {
public:
  // Creates the button with a GBK label.
  void Create(Window& parent, std::string_view text, int left, int top, int width, int height);

  // Presses the button as a click does.
  void Click();

  std::function<void()> onClicked;

private:
  static void OnGtkClicked(GtkWidget*, PushButton* self);
};

}  // namespace platform
