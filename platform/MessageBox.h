#pragma once

#include <functional>
#include <string_view>

#include "platform/MainLoop.h"

namespace platform {

inline constexpr int kMessageBoxError = 16;
inline constexpr int kMessageBoxInformation = 64;

// Shows a box without owner, caption "信息" and one OK button, and returns
// at once: non-modal, in a window group of its own. The text is GBK; style
// 16 adds the error icon, 64 the information icon. `closed` runs on the main loop when the user
// closes the box; cancelling or dropping the call destroys the box without calling it.
[[nodiscard]] PendingCall ShowMessageBox(std::string_view gbkText, int style,
                                         std::function<void()> closed);

// The same box with a second button, labelled `secondButton` (GBK), beside
// OK, which stays the default. `answered` gets true when the second button
// was chosen, false for OK or a box closed by its window.
[[nodiscard]] PendingCall ShowMessageBox(std::string_view gbkText, int style,
                                         std::string_view secondButton,
                                         std::function<void(bool second)> answered);

}  // namespace platform
