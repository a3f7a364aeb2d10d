#pragma once

#include <functional>
#include <string_view>

#include "platform/MainLoop.h"

namespace platform {

inline constexpr int kMessageBoxError = 16;
inline constexpr int kMessageBoxInformation = 64;

// Shows a modal box without owner, caption "信息" and one OK button, and runs
// its own event loop until it is closed or the program quits. The text is
// GBK; style 16 adds the error icon, 64 the information icon.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
void ShowMessageBox(std::string_view text, int style);

// Shows the same box without waiting: non-modal, in a window group of its
// own. `closed` runs on the main loop when the user closes the box;
// cancelling or dropping the call destroys the box without calling it.
[[nodiscard]] PendingCall ShowMessageBox(std::string_view gbkText, int style,
                                         std::function<void()> closed);

}  // namespace platform
