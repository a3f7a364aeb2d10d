#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/page/AlbumPage.h"
#include "platform/MainLoop.h"

// Scrolls the album that its PageHost shows to its end, as a person would,
// while "自动滚动到底部" is ticked. Each round scrolls, pauses, then counts
// the photos in the page's own process and shows
// "正在滚动页面,已找到<found>/<count>张" through `status` when the count grew.
// It stops once a full read finds the stated count, when the page adds none
// for 5 s, after 3 minutes, when the box is unticked or when the browser
// starts loading another page; after any other stop it reads the page once
// more. Every pause is a timer. Destroying the object stops it; `done` then
// never runs.
// For tests, VANTORO_SCROLL_IDLE_MS and VANTORO_SCROLL_LIMIT_MS in the
// environment replace the 5 s and the 3 minutes (whole milliseconds above 0).
class AutoScroll {
public:
  // True when a click's first read calls for scrolling: the box ticked, the
  // album named and counted, and fewer photos found than stated.
  // Example: {"旅行", "20", 8 found} does; {"旅行", "20", 20 found} does not.
  static bool Wanted(const PageHost& host, const AlbumPage& page);

  // Starts scrolling the album that `page`, the first read, found; `done`
  // gets the last full read.
  AutoScroll(PageHost& host, AlbumPage page, std::function<void(std::string_view)> status,
             std::function<void(AlbumPage)> done);
  AutoScroll(const AutoScroll&) = delete;
  AutoScroll& operator=(const AutoScroll&) = delete;

  // How long a scrolled page may add nothing before it counts as at its end:
  // 5 s, or VANTORO_SCROLL_IDLE_MS. A member page scrolled for its album
  // links waits as long.
  static long IdleWaitMs();

  // True once the scrolling stopped because the page, scrolled to its end,
  // added no photo for the idle wait: the page lists all it will list.
  [[nodiscard]] bool EndedAtPageEnd() const { return endedAtPageEnd_; }

private:
  using Milliseconds = std::int64_t;

  bool Stopped() const;
  void ScrollRound();
  void Pause(Milliseconds until);
  void Count();
  void Counted(int counted);
  void Read(AlbumPage page);
  void Judge(int counted);
  void Finish();
  void End(AlbumPage page);
  void Grew(int counted);

  PageHost& host_;
  AlbumPage page_;
  std::function<void(std::string_view)> status_;
  std::function<void(AlbumPage)> done_;
  int stated_ = 0;
  int shown_ = 0;
  int loadsBefore_ = 0;
  Milliseconds idleWait_ = 0;
  Milliseconds timeLimit_ = 0;
  Milliseconds start_ = 0;
  Milliseconds lastGrowth_ = 0;
  Milliseconds countStart_ = 0;
  Milliseconds pause_ = 0;
  // The count in the page stands for the job's until a full read disagrees
  // with it; from then on every count is a full read.
  bool countInPage_ = true;
  bool endedAtPageEnd_ = false;
  platform::PendingCall step_;
};
