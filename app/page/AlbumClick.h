#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/page/AlbumPage.h"
#include "app/page/AutoScroll.h"
#include "app/page/PageHost.h"
#include "platform/MainLoop.h"

// What one click on "解析相册" does before its album has a job: reads the
// page its PageHost shows, scrolls it to its end first when
// "自动滚动到底部" is ticked, and checks it as always (no album: the first box; a count that
// disagrees with the list: the count box, each followed by the box's text on
// the status line). Every step is a completion on the main loop.
class AlbumClick {
public:
  struct Hooks {
    // Asked once the album is known (named and counted), with its folder
    // (GBK): true when the album already has a job, which then said so.
    std::function<bool(const std::string& folder)> known;
    // The album passed the checks.
    std::function<void(AlbumPage page, std::string folder)> passed;
    // Shows a text of the click's own on the status line, unless a job's
    // progress owns it.
    std::function<void(std::string_view)> status;
  };

  // Starts reading the page; `host` must outlive the click.
  AlbumClick(PageHost& host, Hooks hooks);
  AlbumClick(const AlbumClick&) = delete;
  AlbumClick& operator=(const AlbumClick&) = delete;

  // True while the click reads or scrolls the page; a box may still be open
  // once it is false.
  [[nodiscard]] bool Reading() const { return reading_; }
  // True once nothing of the click is left: no read, scroll or box.
  [[nodiscard]] bool Over() const { return over_; }

private:
  void Check(AlbumPage page, bool mayScroll);
  void Report(const std::string& message, int style);

  PageHost& host_;
  Hooks hooks_;
  bool reading_ = true;
  bool over_ = false;
  platform::PendingCall step_;
  std::unique_ptr<AutoScroll> scroll_;
};
