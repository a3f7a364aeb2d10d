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
constexpr Milliseconds kDefaultTimeLimit = 180000;

// A page reacts to a scroll within a frame or two; looking again sooner only
// costs the page time that its own loading needs.
constexpr Milliseconds kShortestPause = 100;
// Counting runs in the page's process, which also runs the page's loading:
// pausing four times as long as a count took keeps counting below a fifth of
// that process's time on a page of any size.
constexpr int kPausePerCountTime = 4;
// The box and the browser's loads are looked at this often during a pause,
// so that a stop ends the pause at once.
constexpr Milliseconds kStopCheckInterval = 40;

// A wait set for tests in the environment, in whole milliseconds above 0.
Milliseconds WaitSetting(std::string_view name, Milliseconds fallback) {
  return IntegerSetting(name, {1, std::numeric_limits<long>::max()}, fallback);
}

}  // namespace

long AutoScroll::IdleWaitMs() { return WaitSetting("VANTORO_SCROLL_IDLE_MS", kDefaultIdleWait); }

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
      timeLimit_(WaitSetting("VANTORO_SCROLL_LIMIT_MS", kDefaultTimeLimit)),
      start_(SteadyMs()),
      lastGrowth_(start_),
      pause_(kShortestPause) {
  Grew(shown_);
  ScrollRound();
}

bool AutoScroll::Stopped() const {
  return !host_.AutoScrollTicked() || host_.PageLoadsStarted() != loadsBefore_;
}

void AutoScroll::Grew(int counted) {
  shown_ = counted;
  lastGrowth_ = SteadyMs();
  status_(
      JoinTexts("正在滚动页面,已找到"_gbk, std::to_string(shown_), "/", page_.countText, "张"_gbk));
}

void AutoScroll::ScrollRound() {
  if (Stopped()) {
    Finish();
    return;
  }
  host_.ScrollToEnd();
  Pause(SteadyMs() + pause_);
}

void AutoScroll::Pause(Milliseconds until) {
  const Milliseconds left = until - SteadyMs();
  if (Stopped()) {
    Finish();
  } else if (left <= 0) {
    Count();
  } else {
    step_ = platform::StartTimer(static_cast<int>(std::min(left, kStopCheckInterval)),
                                 [this, until] { Pause(until); });
  }
}

void AutoScroll::Count() {
  countStart_ = SteadyMs();
  if (!countInPage_) {
    step_ = ReadAlbumPage(host_, [this](AlbumPage page) { Read(std::move(page)); });
    return;
  }
  step_ = host_.CountMarkedTexts(kEngineListLeft, kEngineListRight, kAddressLeft, kAddressRight,
                                 [this](int counted) { Counted(counted); });
}

void AutoScroll::Counted(int counted) {
  pause_ = std::max(kShortestPause, kPausePerCountTime * (SteadyMs() - countStart_));
  // Only the job's own count says the album is complete.
  if (countInPage_ && counted >= stated_) {
    step_ = ReadAlbumPage(host_, [this](AlbumPage page) {
      countInPage_ = page.Found() >= stated_;
      page_ = std::move(page);
      Judge(page_.Found());
    });
    return;
  }
  Judge(counted);
}

void AutoScroll::Read(AlbumPage page) {
  pause_ = std::max(kShortestPause, kPausePerCountTime * (SteadyMs() - countStart_));
  page_ = std::move(page);
  Judge(page_.Found());
}

void AutoScroll::Judge(int counted) {
  if (counted > shown_) Grew(counted);
  if (counted >= stated_) {
    // The read that found the count is the one the job goes on with.
    End(std::move(page_));
    return;
  }
  const Milliseconds now = SteadyMs();
  endedAtPageEnd_ = now - lastGrowth_ >= idleWait_;
  if (endedAtPageEnd_ || now - start_ >= timeLimit_) {
    Finish();
    return;
  }
  ScrollRound();
}

void AutoScroll::Finish() {
  step_ = ReadAlbumPage(host_, [this](AlbumPage page) { End(std::move(page)); });
}

void AutoScroll::End(AlbumPage page) {
  // The owner may destroy this object in `done`.
  const auto done = std::move(done_);
  done(std::move(page));
}
