#include "app/photo/PhotoDownload.h"

#include <algorithm>
#include <utility>

#include "app/photo/HttpDate.h"
#include "app/photo/PhotoAddress.h"
#include "app/photo/PhotoSink.h"
#include "app/photo/PhotoVerdict.h"
#include "app/photo/RetryPolicy.h"
#include "base/Clock.h"

namespace {

// The check box is looked at this often during a retry wait, so that
// unticking it ends the wait at once.
constexpr std::int64_t kKeepTryingInterval = 50;

http::FetchOptions PhotoFetchOptions(std::shared_ptr<PhotoSink> sink) {
  http::FetchOptions options;
  options.bodySink = std::move(sink);
  options.maxBodyBytes = kMaxPhotoBytes;
  options.decodeContent = true;
  options.stallBytes = kStallBytes;
  options.stallMs = kStallMs;
  options.slowBytesPerSecond = kSlowBytesPerSecond;
  options.slowAfterMs = kSlowAfterMs;
  options.stallTimeScale = StallScale();
  options.timeoutMs = kStallMs;
  return options;
}

// How a try ended that never reached the host.
http::FetchOutcome FailedOutcome(http::FetchFailure failure) {
  http::FetchOutcome outcome;
  outcome.failure = failure;
  return outcome;
}

DownloadResult NotSaved(PhotoFailure cause) {
  DownloadResult result;
  result.cause = cause;
  return result;
}

}  // namespace

PhotoDownload::PhotoDownload(std::string address, std::string photoFile, int tries, Hooks hooks)
    : address_(std::move(address)),
      photoFile_(std::move(photoFile)),
      tries_(tries),
      hooks_(std::move(hooks)) {}

PhotoDownload::~PhotoDownload() { Stop(); }

void PhotoDownload::Stop() {
  phase_ = Phase::Over;
  fetch_.Cancel();
  wait_.Cancel();
  if (sink_) sink_->Discard();
  sink_.reset();
}

void PhotoDownload::StartTry() {
  if (phase_ != Phase::Ready) return;
  ++attempt_;
  phase_ = Phase::Trying;
  // A try that cannot even start still ends through the main loop, so that
  // the owner never hears of it inside its own call.
  if (!IsHttpAddress(address_)) {
    wait_ = platform::StartTimer(0, [this] {
      EndTry(FailedOutcome(http::FetchFailure::InvalidAddress), PhotoFailure::InvalidAddress);
    });
    return;
  }
  sink_ = std::make_shared<PhotoSink>(photoFile_);
  if (!sink_->Ready()) {
    sink_.reset();
    wait_ = platform::StartTimer(0, [this] {
      EndTry(FailedOutcome(http::FetchFailure::SinkFailed), PhotoFailure::CannotWrite);
    });
    return;
  }
  fetch_ = http::StartFetch(address_, PhotoFetchOptions(sink_),
                            [this](const http::FetchResult& result) { Fetched(result); });
}

void PhotoDownload::EndTry(const http::FetchOutcome& outcome, PhotoFailure cause) {
  hooks_.tryEnded(outcome);
  End(NotSaved(cause));
}

void PhotoDownload::Fetched(const http::FetchResult& result) {
  TryVerdict verdict = JudgeFetch(result.outcome, sink_->Content());
  if (!verdict.saved) {
    sink_->Discard();
  } else if (!sink_->Commit()) {
    verdict = FailedTry(PhotoFailure::CannotWrite, false);
  }
  DownloadResult saved;
  if (verdict.saved) {
    saved.saved = true;
    saved.bytes = sink_->Size();
    saved.sha256 = sink_->Digest();
    saved.lastModified = LastModifiedText(result.rawHeaders);
  }
  sink_.reset();
  hooks_.tryEnded(result.outcome);
  if (verdict.saved) {
    End(std::move(saved));
    return;
  }
  if (!verdict.passing || attempt_ >= tries_ || !hooks_.keepTrying()) {
    End(NotSaved(verdict.cause));
    return;
  }
  lastCause_ = verdict.cause;
  phase_ = Phase::Waiting;
  Wait(SteadyMs() + RetryWaitMs(attempt_, verdict.retryAfterSeconds));
}

int PhotoDownload::RetrySecondsLeft() const {
  if (phase_ != Phase::Waiting) return -1;
  const std::int64_t left = std::max<std::int64_t>(waitUntil_ - SteadyMs(), 0);
  return static_cast<int>((left + 999) / 1000);
}

void PhotoDownload::Wait(std::int64_t until) {
  waitUntil_ = until;
  // Every step of the wait runs from a timer, so that readyToTry, the last
  // act of each, never reaches the owner inside Fetched.
  const std::int64_t left = std::max<std::int64_t>(until - SteadyMs(), 0);
  wait_ =
      platform::StartTimer(static_cast<int>(std::min(left, kKeepTryingInterval)), [this, until] {
        if (!hooks_.keepTrying()) {
          End(NotSaved(lastCause_));
        } else if (SteadyMs() >= until) {
          phase_ = Phase::Ready;
          hooks_.readyToTry();
        } else {
          Wait(until);
        }
      });
}

void PhotoDownload::End(DownloadResult result) {
  phase_ = Phase::Over;
  // The owner may destroy this object in `ended`.
  const auto ended = std::move(hooks_.ended);
  ended(std::move(result));
}
