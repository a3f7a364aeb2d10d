#include "app/page/AutoScroll.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/page/AlbumMarkers.h"
#include "app/page/PhotoCount.h"
#include "base/Clock.h"
#include "platform/EnvironmentSetting.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

using Milliseconds = std::int64_t;

constexpr Milliseconds kDefaultIdleWait = 5000;

// A page takes its next scroll once it has shown a batch, or once it has
// laid its list out anew, and sees a scroll only at its next frame: scrolling
// once a frame (60 a second) finds it ready within a frame, for the cost of a
// scroll event in the page.
constexpr int kScrollInterval = 16;
// Counting runs in the page's process, which also runs the page's own
// loading, and a count of a big page holds that process for a while (some
// 100 ms at 20,000 photos), delaying whatever the page does next. While the
// page, at its pace so far, would still lack photos after a long pause,
// pausing nineteen times as long as a count took keeps counting to a
// twentieth of that process's time. From then on, pausing four times as long
// keeps it below a fifth, so that the end is seen soon after it shows. The
// pause is bounded by the idle wait (below): with the 5 s wait, the twentieth
// holds up to counts of some 130 ms (20,000 photos or so), the fifth up to
// counts of 625 ms (some 100,000).
constexpr int kPausePerCountTimeWhileShort = 19;
constexpr int kPausePerCountTimeWhenDue = 4;
// A count quicker than this (a page of a few thousand photos) holds the
// page's process too briefly to delay its next batch: it keeps the short
// pause, so that a small page's growth shows batch by batch.
constexpr Milliseconds kLongestLightCount = 50;
constexpr Milliseconds kShortestCountPause = 100;
// Stands for "not in sight": far beyond any pause (some 24 days).
constexpr Milliseconds kNotDue = std::numeric_limits<std::int32_t>::max();
// At least this many counts fall within one idle wait, so that a page that
// stops growing is let go at most half a wait late. (Growth is judged
// between the counts' own moments, so a slower count never stops a page
// that only paused.)
constexpr Milliseconds kCountsPerIdleWait = 2;

}  // namespace

bool AutoScroll::Wanted(const PageHost& host, const AlbumPage& page) {
  return host.AutoScrollTicked() && !page.albumName.empty() && !page.countText.empty() &&
         page.Found() < ReadPhotoCount(page.countText);
}

AutoScroll::AutoScroll(PageHost& host, AlbumPage page, std::function<void(std::string_view)> status,
                       std::function<void(AlbumPage)> done)
    : host_(host),
      page_(std::move(page)),
      status_(std::move(status)),
      done_(std::move(done)),
      stated_(ReadPhotoCount(page_.countText)),
      shown_(page_.Found()),
      loadsBefore_(host_.PageLoadsStarted()),
      idleWait_(IdleWaitMs()),
      start_(SteadyMs()),
      shownAtStart_(shown_),
      lastGrowth_(start_),
      countStart_(start_) {
  Grew(shown_);
  // The scroll comes second: a box unticked already ends the scrolling in
  // its first tick with the last read, which the count must not replace.
  CountAgain();
  ScrollTick();
}

long AutoScroll::IdleWaitMs() {
  return IntegerSetting("VANTORO_SCROLL_IDLE_MS", {1, std::numeric_limits<long>::max()},
                        kDefaultIdleWait);
}

bool AutoScroll::Stopped() const {
  return !host_.AutoScrollTicked() || host_.PageLoadsStarted() != loadsBefore_;
}

void AutoScroll::Grew(int counted) {
  shown_ = counted;
  // The page had grown by the time the count looked at it.
  lastGrowth_ = countStart_;
  status_(
      JoinTexts("正在滚动页面,已找到"_gbk, std::to_string(shown_), "/", page_.countText, "张"_gbk));
}

void AutoScroll::ScrollTick() {
  if (Stopped()) {
    Finish();
    return;
  }
  host_.ScrollToEnd();
  scrollTimer_ = platform::StartTimer(kScrollInterval, [this] { ScrollTick(); });
}

void AutoScroll::Count() {
  countStart_ = SteadyMs();
  if (!countInPage_) {
    count_ = ReadAlbumPage(host_, [this](AlbumPage page) {
      page_ = std::move(page);
      Judge(page_.Found());
    });
    return;
  }
  count_ = host_.CountMarkedTexts(kEngineListLeft, kEngineListRight, kAddressLeft, kAddressRight,
                                  [this](int counted) { Counted(counted); });
}

void AutoScroll::Counted(int counted) {
  // Only the job's own read says the album is complete.
  if (counted >= stated_) {
    count_ = ReadAlbumPage(host_, [this](AlbumPage page) {
      countInPage_ = page.Found() >= stated_;
      page_ = std::move(page);
      Judge(page_.Found());
    });
    return;
  }
  Judge(counted);
}

void AutoScroll::Judge(int counted) {
  if (counted > shown_) Grew(counted);
  if (counted >= stated_) {
    // The read that found the count is the one the job goes on with.
    End(std::move(page_));
    return;
  }
  // Judged between the counts' own moments: growth after this count's look
  // is not known yet.
  if (countStart_ - lastGrowth_ >= idleWait_) {
    endedAtPageEnd_ = true;
    Finish();
    return;
  }
  CountAgain();
}

AutoScroll::Milliseconds AutoScroll::UntilCountDue(Milliseconds now) const {
  if (shown_ <= shownAtStart_ || lastGrowth_ <= start_) return kNotDue;
  // The page's pace between the start and the last count that saw it grow.
  const double msPerPhoto =
      static_cast<double>(lastGrowth_ - start_) / static_cast<double>(shown_ - shownAtStart_);
  const double untilDue = static_cast<double>(lastGrowth_ - now) + msPerPhoto * (stated_ - shown_);
  // Compared as a double: the product of a slow page's pace and a huge count
  // may lie beyond what the integer holds.
  return static_cast<Milliseconds>(std::min(untilDue, static_cast<double>(kNotDue)));
}

void AutoScroll::CountAgain() {
  const Milliseconds now = SteadyMs();
  const Milliseconds took = now - countStart_;
  const Milliseconds longest = idleWait_ / kCountsPerIdleWait;
  const Milliseconds longPause = std::min(kPausePerCountTimeWhileShort * took, longest);
  const bool longPauseDue = took > kLongestLightCount && UntilCountDue(now) > longPause;
  const Milliseconds pause =
      longPauseDue ? longPause : std::min(kPausePerCountTimeWhenDue * took, longest);
  count_ = platform::StartTimer(static_cast<int>(std::max(kShortestCountPause, pause)),
                                [this] { Count(); });
}

void AutoScroll::Finish() {
  scrollTimer_.Cancel();
  count_ = ReadAlbumPage(host_, [this](AlbumPage page) { End(std::move(page)); });
}

void AutoScroll::End(AlbumPage page) {
  scrollTimer_.Cancel();
  // The owner may destroy this object in `done`.
  const auto done = std::move(done_);
  done(std::move(page));
}
