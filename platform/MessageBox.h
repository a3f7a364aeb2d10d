#pragma once

#include <functional>
#include <memory>
#include <string>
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

// One box like ShowMessageBox's that stays one window: Show() while it is
// open puts the new text and style into it. Closing it, by OK or Close(),
// calls nothing. Main loop only.
class SharedMessageBox {
public:
  SharedMessageBox();
  ~SharedMessageBox();
  SharedMessageBox(const SharedMessageBox&) = delete;
  SharedMessageBox& operator=(const SharedMessageBox&) = delete;

  // Opens the box with a GBK text and style 16 or 64, or changes the open one.
  void Show(std::string_view gbkText, int style);
  [[nodiscard]] bool Open() const;
  // The open box's text (GBK) and style; empty and 0 while closed.
  [[nodiscard]] std::string Text() const;
  [[nodiscard]] int Style() const;
  void Close();

private:
  struct Box;
  std::unique_ptr<Box> box_;
};

}  // namespace platform
