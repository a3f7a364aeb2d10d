#pragma once

namespace platform {

class Window;

// True when the window exists and is the desktop's active window, the one
// that gets the keyboard.
[[nodiscard]] bool IsActiveWindow(const Window& window);

// Sets the window's urgency hint, with which the desktop marks it (a
// flashing task-bar button, for example) until the user comes back to it;
// coming back clears the hint.
void RequestAttention(Window& window);

}  // namespace platform
