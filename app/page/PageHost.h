#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/MainLoop.h"

// What a click on "解析相册" and the auto-scroll get from around them: the
// page the browser shows, the "自动滚动到底部" box and message boxes. The
// window implements it over its controls; tests implement it without a
// display. Main loop only; every answer comes later, as a completion.
class PageHost {
public:
  virtual ~PageHost() = default;

  // The body of the page shown, in the legacy serialisation and GBK, through
  // `done`: "" when there is nothing to read (as WebView::ReadBodyMarkup).
  [[nodiscard]] virtual platform::PendingCall ReadBodyMarkup(
      std::function<void(std::string)> done) = 0;

  // The address of the page shown (GBK); empty when none is.
  [[nodiscard]] virtual std::string PageAddress() const = 0;

  // How many non-blank texts between the item markers stand inside the
  // first section between the section markers, counted in the page's own
  // process; -1 when it cannot be counted (as WebView::CountMarkedTexts).
  [[nodiscard]] virtual platform::PendingCall CountMarkedTexts(std::string_view sectionLeft,
                                                               std::string_view sectionRight,
                                                               std::string_view itemLeft,
                                                               std::string_view itemRight,
                                                               std::function<void(int)> done) = 0;

  // Scrolls the page shown to its end, as a person would; returns at once.
  virtual void ScrollToEnd() = 0;

  // Whether the view sits at the end of the page shown, through `done`;
  // false when it cannot tell (as WebView::ScrolledToEnd).
  [[nodiscard]] virtual platform::PendingCall ScrolledToEnd(std::function<void(bool)> done) = 0;

  // How many page loads have started; a change means the page is replaced.
  [[nodiscard]] virtual int PageLoadsStarted() const = 0;

  // True while "自动滚动到底部" is ticked.
  [[nodiscard]] virtual bool AutoScrollTicked() const = 0;

  // Shows a non-modal box with `gbkText` (style as platform::ShowMessageBox);
  // `closed` runs when the user closes it.
  [[nodiscard]] virtual platform::PendingCall ShowMessageBox(std::string_view gbkText, int style,
                                                             std::function<void()> closed) = 0;

  // The same box with a second button labelled `secondButton` (GBK) beside
  // OK; `answered` gets true when that button was chosen, false for OK or a
  // closed box.
  [[nodiscard]] virtual platform::PendingCall ShowChoiceBox(
      std::string_view gbkText, int style, std::string_view secondButton,
      std::function<void(bool second)> answered) = 0;
};
