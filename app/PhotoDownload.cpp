#include "app/PhotoDownload.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/Text.h"
#include "platform/AsciiCase.h"
#include "platform/Events.h"
#include "platform/Files.h"

namespace {

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The media type of a Content-Type value: before any ';', without blanks, lower case.
std::string MediaType(std::string_view contentType) {
  std::string type;
  for (char c : contentType.substr(0, contentType.find(';'))) {
    if (!IsBlank(static_cast<unsigned char>(c))) type.push_back(ascii::ToLower(c));
  }
  return type;
}

// Statuses that say "not now" rather than "never".
bool IsPassingStatus(long status) {
  constexpr long kPassing[] = {408, 425, 429, 500, 502, 503, 504};
  return std::find(std::begin(kPassing), std::end(kPassing), status) != std::end(kPassing);
}

TryVerdict Failure(PhotoFailure cause, bool passing) { return {false, cause, passing, -1}; }

TryVerdict TransferVerdict(http::FetchFailure failure) {
  using http::FetchFailure;
  switch (failure) {
    case FetchFailure::InvalidAddress:
      return Failure(PhotoFailure::InvalidAddress, false);
    case FetchFailure::Connect:
      return Failure(PhotoFailure::Connect, true);
    case FetchFailure::Tls:
      return Failure(PhotoFailure::Connect, false);
    case FetchFailure::Broken:
    case FetchFailure::CutShort:
      return Failure(PhotoFailure::Interrupted, true);
    case FetchFailure::Stalled:
      return Failure(PhotoFailure::TimedOut, true);
    case FetchFailure::TooLarge:
      return Failure(PhotoFailure::TooLarge, false);
    case FetchFailure::Undecodable:
      return Failure(PhotoFailure::Undecodable, false);
    case FetchFailure::SinkFailed:
      return Failure(PhotoFailure::CannotWrite, false);
    case FetchFailure::None:
    case FetchFailure::Cancelled:
    case FetchFailure::Other:
      break;
  }
  return Failure(PhotoFailure::Other, false);
}

// Takes a photo's body on the fetch's worker thread into its temporary
// file. The GUI thread commits or discards the file once the fetch has
// returned; a worker that outlives an abandoned fetch may still write, so
// every use of the file holds the lock.
class PhotoSink : public http::BodySink {
public:
  explicit PhotoSink(const std::string& photoFile) : file_(photoFile) {}

  bool Ready() {
    std::lock_guard guard(lock_);
    return file_.Ready();
  }

  bool Restart() override {
    std::lock_guard guard(lock_);
    firstByte_ = -1;
    return file_.Restart();
  }

  bool Append(std::span<const unsigned char> piece) override {
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; firstByte_ < 0 && i < piece.size(); ++i) {
      if (!IsBlank(piece[i])) firstByte_ = piece[i];
    }
    return file_.Append(piece);
  }

  bool Finish() override {
    std::lock_guard guard(lock_);
    return file_.Flush();
  }

  int FirstByte() {
    std::lock_guard guard(lock_);
    return firstByte_;
  }

  std::int64_t Size() {
    std::lock_guard guard(lock_);
    return file_.Size();
  }

  bool Commit() {
    std::lock_guard guard(lock_);
    return file_.Commit();
  }

  void Discard() {
    std::lock_guard guard(lock_);
    file_.Discard();
  }

private:
  std::mutex lock_;
  platform::TemporaryFile file_;
  int firstByte_ = -1;
};

struct TryResult {
  TryVerdict verdict;
  bool windowClosed = false;
};

TryResult TryOnce(const std::string& address, const std::string& photoFile) {
  const auto sink = std::make_shared<PhotoSink>(photoFile);
  if (!sink->Ready()) return {Failure(PhotoFailure::CannotWrite, false)};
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
    return {Failure(PhotoFailure::Other, false), true};
  }
  TryVerdict verdict = JudgeFetch(outcome, sink->FirstByte(), sink->Size());
  if (!verdict.saved) {
    sink->Discard();
  } else if (!sink->Commit()) {
    verdict = Failure(PhotoFailure::CannotWrite, false);
  }
  return {verdict};
}

}  // namespace

bool IsPageNotPhoto(std::string_view contentType, int firstByte) {
  const std::string type = MediaType(contentType);
  if (type.starts_with("text/") || type == "application/xhtml+xml" || type == "application/json")
    return true;
  if (type.starts_with("image/")) return false;
  return firstByte == '<' || firstByte == '{';
}

bool IsHttpAddress(std::string_view address) {
  address = TrimmedSpaces(address);
  const std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return true;
  const std::string_view scheme = address.substr(0, schemeEnd);
  const auto isSchemeChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  if (!std::all_of(scheme.begin(), scheme.end(), isSchemeChar)) return true;
  std::string lower;
  for (char c : scheme) lower.push_back(ascii::ToLower(c));
  return lower == "http" || lower == "https";
}

TryVerdict JudgeFetch(const http::FetchOutcome& outcome, int firstByte, std::int64_t bodyBytes) {
  if (outcome.failure != http::FetchFailure::None || !outcome.complete)
    return TransferVerdict(outcome.failure);
  if (outcome.status < 200 || outcome.status >= 300) {
    TryVerdict verdict = Failure(PhotoFailure::ServerError, IsPassingStatus(outcome.status));
    verdict.retryAfterSeconds = outcome.retryAfterSeconds;
    return verdict;
  }
  if (IsPageNotPhoto(outcome.contentType, firstByte)) return Failure(PhotoFailure::NotAPhoto, true);
  if (bodyBytes == 0) return Failure(PhotoFailure::EmptyPhoto, false);
  return {true, PhotoFailure::Other, false, -1};
}

double RetryScale() {
  static const double scale = [] {
    const char* text = std::getenv("VANTORO_TEST_RETRY_SCALE");
    if (!text) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value >= 0 && value <= 1 ? value : 1.0;
  }();
  return scale;
}

int RetryWaitMs(int failedTries, long retryAfterSeconds) {
  constexpr int kWaits = static_cast<int>(std::size(kRetryWaitsMs));
  double ms = kRetryWaitsMs[std::clamp(failedTries, 1, kWaits) - 1];
  if (retryAfterSeconds >= 0 && retryAfterSeconds <= kMaxRetryAfterSeconds)
    ms = static_cast<double>(retryAfterSeconds) * 1000;
  return static_cast<int>(ms * RetryScale());
}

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
