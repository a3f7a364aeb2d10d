#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Control.h"

namespace platform {

// Virtual-key codes of the keys the program and its tests name.
inline constexpr int kKeyEnter = 13;

// Modifier flags of a key-down event, combined.
inline constexpr int kModifierCtrl = 1;
inline constexpr int kModifierShift = 2;
inline constexpr int kModifierAlt = 4;

// A one-line edit box with a sunken edge; a Tab stop. Its text never holds a
// line break.
class EditBox : public Control {
public:
  // Creates the box holding a GBK text.
  void Create(Window& parent, std::string_view text, int left, int top, int width, int height);

  // The whole current text, in GBK.
  std::string EditText() const;

  // Replaces the text (GBK).
  void SetEditText(std::string_view text);

  // An ordinary key press: the virtual-key code (Enter on either keyboard is
  // 13, letters 'A'..'Z', digits '0'..'9') and the modifier flags. A key held
  // with Alt is a system key and raises nothing. A nonzero result suppresses
  // the box's own handling of the key.
  std::function<int(int keyCode, int modifierFlags)> onKeyDown;

private:
  static int OnGtkKeyPress(GtkWidget*, void* event, EditBox* self);
};

}  // namespace platform
