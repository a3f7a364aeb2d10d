/*
 * Drives one photo through its tries as a chain of main-loop callbacks. A zero timer starts the
 * first try, a try opens a sink and starts a fetch, and the fetch's completion judges the body and
 * commits or discards it. A failure that can pass leads into a wait, which polls until the next
 * try is due. Unless the object is destroyed first, every path leads to End, after which no member
 * may be touched.
 */
#include "app/PhotoDownload.h"

#include <time.h>

#include <algorithm>
#include <utility>

#include "app/HttpDate.h"
#include "app/PhotoAddress.h"
#include "app/PhotoSink.h"
#include "app/PhotoVerdict.h"
#include "app/RetryPolicy.h"

namespace {

// The check box is looked at this often during a retry wait, so that
// unticking it ends the wait at once.
constexpr long long kKeepTryingInterval = 50;

// Monotonic time, so that setting the system clock during a wait neither stretches nor cuts it.
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

http::FetchOptions PhotoFetchOptions(std::shared_ptr<PhotoSink> sink) {
  http::FetchOptions options;
  options.bodySink = std::move(sink);
  options.maxBodyBytes = kMaxPhotoBytes;
  options.decodeContent = true;
  options.stallBytes = kStallBytes;
  options.stallMs = kStallMs;
  options.slowBytesPerSecond = kSlowBytesPerSecond;
  options.slowAfterMs = kSlowAfterMs;
  options.timeoutMs = kStallMs;
  return options;
}

DownloadResult NotSaved(PhotoFailure cause) {
  DownloadResult result;
  result.cause = cause;
  return result;
}

}  // namespace

PhotoDownload::PhotoDownload(std::string address, std::string photoFile, int tries,
                             std::function<bool()> keepTrying,
                             std::function<void(DownloadResult)> ended)
    : address_(std::move(address)),
      photoFile_(std::move(photoFile)),
      tries_(tries),
      keepTrying_(std::move(keepTrying)),
      ended_(std::move(ended)) {
  // Even an address that can never be fetched ends through the main loop, so
  // that the owner never sees `ended` before the constructor has returned.
  wait_ = platform::StartTimer(0, [this] {
    if (IsHttpAddress(address_)) {
      Try();
    } else {
      End(NotSaved(PhotoFailure::InvalidAddress));
    }
  });
}

PhotoDownload::~PhotoDownload() {
  // The callbacks hold a bare `this`, so both calls are cancelled before the members go.
  fetch_.Cancel();
  wait_.Cancel();
  // The fetch was given a share of the sink, so dropping sink_ alone need not destroy it; the file
  // is discarded explicitly.
  if (sink_) sink_->Discard();
}

void PhotoDownload::Try() {
  ++attempt_;
  sink_ = std::make_shared<PhotoSink>(photoFile_);
  if (!sink_->Ready()) {
    sink_.reset();
    End(NotSaved(PhotoFailure::CannotWrite));
    return;
  }
  fetch_ = http::StartFetch(address_, PhotoFetchOptions(sink_),
                            [this](const http::FetchResult& result) { Fetched(result); });
}

void PhotoDownload::Fetched(const http::FetchResult& result) {
  TryVerdict verdict = JudgeFetch(result.outcome, sink_->FirstByte(), sink_->Size());
  if (!verdict.saved) {
    sink_->Discard();
  } else if (!sink_->Commit()) {
    // A whole photo that cannot be put in place is a local failure, which fetching again would not
    // cure.
    verdict = FailedTry(PhotoFailure::CannotWrite, false);
  }
  if (verdict.saved) {
    DownloadResult saved;
    saved.saved = true;
    saved.bytes = sink_->Size();
    saved.sha256 = sink_->Digest();
    saved.lastModified = LastModifiedText(result.rawHeaders);
    sink_.reset();
    End(std::move(saved));
    return;
  }
  sink_.reset();
  // With tries_ at 3, failures of attempts 1 and 2 may lead to a wait and the third ends the
  // download. keepTrying_ comes last, so it is asked only when a further try is otherwise due.
  if (!verdict.passing || attempt_ >= tries_ || !keepTrying_()) {
    End(NotSaved(verdict.cause));
    return;
  }
  // Kept because a wait that is broken off reports the failure that led to it.
  lastCause_ = verdict.cause;
  Wait(NowMs() + RetryWaitMs(attempt_, verdict.retryAfterSeconds));
}

void PhotoDownload::Wait(long long until) {
  if (!keepTrying_()) {
    End(NotSaved(lastCause_));
    return;
  }
  const long long left = until - NowMs();
  if (left <= 0) {
    Try();
    return;
  }
  // Sleeps in short slices towards a fixed deadline: with 120 ms left the timers are 50, 50 and
  // about 20 ms. The minimum also keeps the value within an int.
  wait_ = platform::StartTimer(static_cast<int>(std::min(left, kKeepTryingInterval)),
                               [this, until] { Wait(until); });
}

void PhotoDownload::End(DownloadResult result) {
  // The owner may destroy this object in `ended`.
  const auto ended = std::move(ended_);
  // Called through the local, so the function object outlives the member that held it.
  ended(std::move(result));
}
