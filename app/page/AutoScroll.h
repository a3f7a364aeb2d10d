#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/page/AlbumPage.h"
#include "platform/MainLoop.h"

// Scrolls the album that its PageHost shows to its end, as a person would,
// while "自动滚动到底部" is ticked. Two paces run side by side: a short
// timer scrolls the view to its end again and again, so that the page sees
// a scroll as soon as it can take the next one; the photos are counted in the
// page's own process beside it, and the count alone decides when the end is
// reached. A count that grew shows "正在滚动页面,已找到<found>/<count>张"
// through `status`. It stops once a full read finds the stated count, when
// the page adds none for 5 s, when the box is unticked or when the browser
// starts loading another page; after any other stop it reads the page once
// more. A page that still grows is scrolled for as long as it takes.
// Destroying the object stops it; `done` then never runs.
// For tests, VANTORO_SCROLL_IDLE_MS in the environment replaces the 5 s
// (whole milliseconds above 0).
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

  // True once the scrolling has ended because the page, scrolled to its end
  // again and again, added no photo for the idle wait: the page lists no
  // more. False while it runs and after the count was reached or the person
  // stopped it (unticked the box, opened another page).
  [[nodiscard]] bool EndedAtPageEnd() const { return endedAtPageEnd_; }

private:
  using Milliseconds = std::int64_t;

  bool Stopped() const;
  void ScrollTick();
  void Count();
  void Counted(int counted);
  void Judge(int counted);
  void CountAgain();
  // How long from `now` until the page, growing as it did since the start,
  // holds the stated count: at most 0 once that moment has passed, some 24
  // days while the page has not grown.
  // Example: 50 photos at the start, 150 at a count 10 s later and 2 s ago,
  // 200 stated: 3000.
  Milliseconds UntilCountDue(Milliseconds now) const;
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
  Milliseconds start_ = 0;
  int shownAtStart_ = 0;
  Milliseconds lastGrowth_ = 0;
  Milliseconds countStart_ = 0;
  // The count in the page stands for the job's until a full read disagrees
  // with it; from then on every count is a full read.
  bool countInPage_ = true;
  bool endedAtPageEnd_ = false;
  platform::PendingCall scrollTimer_;
  platform::PendingCall count_;
};
