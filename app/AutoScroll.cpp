#include "app/AutoScroll.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/AddressBar.h"
#include "app/MainForm.h"
#include "app/PhotoCount.h"
#include "app/Text.h"
#include "platform/Events.h"
#include "platform/GbkLiteral.h"

namespace {

// Times in milliseconds of the monotonic clock, which no change of the
// wall-clock time moves.
using Milliseconds = std::int64_t;

constexpr Milliseconds kDefaultIdleWait = 5000;
constexpr Milliseconds kDefaultTimeLimit = 180000;

// The pass's photo-list and address markers as the engine itself writes the
// markup (the pass sees "<DIV id=photo-list>" once the view has rewritten it):
// counting in the page's process skips handing the page over and rewriting
// it, which is most of a full read.
constexpr char kEngineListLeft[] = "<div id=\"photo-list\">";
constexpr char kEngineListRight[] = "</a></span></div></div></div>";
constexpr char kAddressLeft[] = "\"url\":\"";
constexpr char kAddressRight[] = "\",\"";

// A page reacts to a scroll within a frame or two; looking again sooner only
// costs the page time that its own loading needs.
constexpr Milliseconds kShortestPause = 100;
// Counting runs in the page's process, which also runs the page's loading:
// pausing four times as long as a count took keeps counting below a fifth of
// that process's time on a page of any size.
constexpr int kPausePerCountTime = 4;

Milliseconds WaitFromEnvironment(const char* name, Milliseconds fallback) {
  const char* text = std::getenv(name);
  if (!text) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? Milliseconds{value} : fallback;
}

Milliseconds Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Milliseconds{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void ShowProgress(int found, std::string_view countText) {
  SetStatus(JoinTexts("正在滚动页面,已找到"_gbk, std::to_string(found), "/", countText, "张"_gbk));
}

}  // namespace

int ScrollAlbumToEnd(std::string_view albumName, std::string_view countText, int found,
                     const std::function<int()>& readFound) {
  const int stated = ReadPhotoCount(countText);
  if (AutoScrollCheck.CheckState() != 1 || albumName.empty() || countText.empty() ||
      found >= stated) {
    return found;
  }
  const Milliseconds idleWait = WaitFromEnvironment("VANTORO_SCROLL_IDLE_MS", kDefaultIdleWait);
  const Milliseconds timeLimit = WaitFromEnvironment("VANTORO_SCROLL_LIMIT_MS", kDefaultTimeLimit);
  const int loadsBefore = BrowserView.LoadsStarted();
  const auto stopped = [loadsBefore] {
    return AutoScrollCheck.CheckState() != 1 || BrowserView.LoadsStarted() != loadsBefore;
  };

  const Milliseconds start = Now();
  Milliseconds lastGrowth = start;
  int shown = found;
  ShowProgress(shown, countText);
  // The count in the page stands for the pass's until a full read disagrees
  // with it; from then on every count is a full read.
  bool countInPage = true;
  Milliseconds pause = kShortestPause;
  while (!stopped()) {
    BrowserView.ScrollToEnd();
    platform::WaitLettingEventsRun(static_cast<int>(pause), stopped);
    if (platform::QuitRequested()) return found;
    if (stopped()) break;
    const Milliseconds countStart = Now();
    int counted = countInPage ? BrowserView.CountMarkedTexts(kEngineListLeft, kEngineListRight,
                                                             kAddressLeft, kAddressRight)
                              : readFound();
    if (platform::QuitRequested()) return found;
    pause = std::max(kShortestPause, kPausePerCountTime * (Now() - countStart));
    // Only the pass's own count says the album is complete.
    if (countInPage && counted >= stated) {
      counted = readFound();
      if (platform::QuitRequested()) return found;
      countInPage = counted >= stated;
    }
    if (counted > shown) {
      shown = counted;
      lastGrowth = Now();
      ShowProgress(shown, countText);
    }
    if (counted >= stated) return counted;
    if (Now() - lastGrowth >= idleWait || Now() - start >= timeLimit) break;
  }
  const int read = readFound();
  return platform::QuitRequested() ? found : read;
}
