#include "app/PhotoDownload.h"

#include <memory>

#include "app/PhotoAddress.h"
#include "app/PhotoSink.h"
#include "app/PhotoVerdict.h"
#include "app/RetryPolicy.h"
#include "platform/Events.h"
#include "platform/Files.h"

namespace {

struct TryResult {
  TryVerdict verdict;
  bool windowClosed = false;
};

TryResult TryOnce(const std::string& address, const std::string& photoFile) {
  const auto sink = std::make_shared<PhotoSink>(photoFile);
  if (!sink->Ready()) return {FailedTry(PhotoFailure::CannotWrite, false)};
  http::FetchOutcome outcome;
  http::FetchOptions options;
  options.outcomeOut = &outcome;
  options.bodySink = sink;
  options.maxBodyBytes = kMaxPhotoBytes;
  options.decodeContent = true;
  options.stallBytes = kStallBytes;
  options.stallMs = kStallMs;
  options.timeoutMs = kStallMs;
  http::HttpFetch(address, options);
  if (platform::QuitRequested()) {
    sink->Discard();
    return {FailedTry(PhotoFailure::Other, false), true};
  }
  TryVerdict verdict = JudgeFetch(outcome, sink->FirstByte(), sink->Size());
  if (!verdict.saved) {
    sink->Discard();
  } else if (!sink->Commit()) {
    verdict = FailedTry(PhotoFailure::CannotWrite, false);
  }
  return {verdict};
}

}  // namespace

DownloadResult DownloadPhoto(const std::string& address, const std::string& photoFile, int tries,
                             const std::function<bool()>& keepTrying) {
  if (!IsHttpAddress(address)) return {DownloadEnd::Failed, PhotoFailure::InvalidAddress};
  const auto stop = [&keepTrying] { return !keepTrying(); };
  for (int attempt = 1;; ++attempt) {
    const TryResult result = TryOnce(address, photoFile);
    if (result.windowClosed) return {DownloadEnd::WindowClosed};
    const TryVerdict& verdict = result.verdict;
    if (verdict.saved) return {DownloadEnd::Saved};
    const DownloadResult failed{DownloadEnd::Failed, verdict.cause};
    if (!verdict.passing || attempt >= tries || !keepTrying()) return failed;
    if (!platform::WaitLettingEventsRun(RetryWaitMs(attempt, verdict.retryAfterSeconds), stop)) {
      return platform::QuitRequested() ? DownloadResult{DownloadEnd::WindowClosed} : failed;
    }
  }
}
