#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MainLoop.h"

namespace platform {

// A link offered in the chooser: its text and address as the person sees
// them (GBK) and whether its box starts ticked.
struct ChoosableLink {
  std::string text;
  std::string address;
  bool ticked = false;
};

// Shows a window, titled `title`, that lists the links in order, each with a
// tick box, under the line `prompt`, with the buttons `confirmLabel` and
// "取消" (all texts GBK); returns at once. The window is non-modal and keeps
// the main window usable. `chosen` runs on the main loop when the person
// answers: with each link's box as it was then on `confirmLabel`, with
// nothing on "取消" or when the window is closed. Cancelling or dropping the
// call closes the window without calling it.
[[nodiscard]] PendingCall ChooseLinks(std::string_view title, std::string_view prompt,
                                      std::string_view confirmLabel,
                                      const std::vector<ChoosableLink>& links,
                                      std::function<void(std::optional<std::vector<bool>>)> chosen);

}  // namespace platform
