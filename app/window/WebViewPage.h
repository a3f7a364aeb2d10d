#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/MainLoop.h"
#include "platform/MessageBox.h"
#include "platform/WebView.h"

// The page side of `Host` (PageHost, or an interface built on it) over one
// browser view: reads, counts and scrolls go to the view that View() names,
// and the boxes to the screen. The album page BrowserView shows and the one
// a member run opens unseen differ only in their view and in what says
// whether to scroll.
template <typename Host>
class WebViewPage : public Host {
public:
  platform::PendingCall ReadBodyMarkup(std::function<void(std::string)> done) override {
    return View().ReadBodyMarkup(std::move(done));
  }
  std::string PageAddress() const override { return View().CurrentAddress(); }
  platform::PendingCall CountMarkedTexts(std::string_view sectionLeft,
                                         std::string_view sectionRight, std::string_view itemLeft,
                                         std::string_view itemRight,
                                         std::function<void(int)> done) override {
    return View().CountMarkedTexts(sectionLeft, sectionRight, itemLeft, itemRight, std::move(done));
  }
  void ScrollToEnd() override { View().ScrollToEnd(); }
  platform::PendingCall ScrolledToEnd(std::function<void(bool)> done) override {
    return View().ScrolledToEnd(std::move(done));
  }
  int PageLoadsStarted() const override { return View().LoadsStarted(); }
  platform::PendingCall ShowMessageBox(std::string_view gbkText, int style,
                                       std::function<void()> closed) override {
    return platform::ShowMessageBox(gbkText, style, std::move(closed));
  }
  platform::PendingCall ShowChoiceBox(std::string_view gbkText, int style,
                                      std::string_view secondButton,
                                      std::function<void(bool second)> answered) override {
    return platform::ShowMessageBox(gbkText, style, secondButton, std::move(answered));
  }

  // The view the page is in; the first form may make it.
  virtual platform::WebView& View() = 0;
  virtual const platform::WebView& View() const = 0;
};
