#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/PassReport.h"
#include "http/HttpFetch.h"

// The tries a photo gets in all, and the waits before the second, third and
// fourth.
inline constexpr int kPhotoTries = 4;
inline constexpr int kRetryWaitsMs[] = {1000, 2000, 4000};
// A Retry-After up to this long replaces the wait; a longer one leaves the usual wait.
inline constexpr long kMaxRetryAfterSeconds = 60;
// A body longer than this is abandoned.
inline constexpr std::int64_t kMaxPhotoBytes = std::int64_t{1} << 30;
// A transfer that moves fewer bytes than this in kStallMs has stalled.
inline constexpr std::int64_t kStallBytes = 1024;
inline constexpr int kStallMs = 30000;

// How one try of a photo ended.
struct TryVerdict {
  bool saved = false;
  PhotoFailure cause = PhotoFailure::Other;  // when not saved
  bool passing = false;                      // another try may succeed
  long retryAfterSeconds = -1;
};

// Judges a fetch that brought a body: a whole 2xx body that is a photo is
// fit to save (saved true); `firstByte` is the body's first non-blank byte,
// -1 when it has none.
TryVerdict JudgeFetch(const http::FetchOutcome& outcome, int firstByte, std::int64_t bodyBytes);

// True when the answer is a page rather than a photo: a text/*, XHTML or
// JSON Content-Type, or, unless the type is image/*, a body that starts
// with '<' or '{'. Example: ("image/jpeg", '<') is a photo.
bool IsPageNotPhoto(std::string_view contentType, int firstByte);

// False for an address that names a scheme other than http or https: the
// transfer would fetch it over http anyway, from a host that is not the
// one meant. Example: "ftp://host/1.jpg" is false, "host/1.jpg" true.
bool IsHttpAddress(std::string_view address);

// The wait in ms before the try after `failedTries` failed tries: 1 s, 2 s,
// then 4 s, or a Retry-After of up to kMaxRetryAfterSeconds instead, each
// times RetryScale().
int RetryWaitMs(int failedTries, long retryAfterSeconds);

// What every retry wait is multiplied by: 1, unless the environment variable
// VANTORO_TEST_RETRY_SCALE (read once) holds a number from 0 to 1, which
// tests set to make the waits short.
double RetryScale();

// How the download of one photo ended.
enum class DownloadEnd { Saved, Failed, WindowClosed };
struct DownloadResult {
  DownloadEnd end = DownloadEnd::Failed;
  PhotoFailure cause = PhotoFailure::Other;  // when Failed
};

// Fetches the photo at `address` into `photoFile` (GBK) through a hidden
// temporary file, which replaces the file only when a whole photo came, with
// up to `tries` tries for a failure that can pass; `keepTrying()` is asked
// before every further try and during every wait.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
DownloadResult DownloadPhoto(const std::string& address, const std::string& photoFile, int tries,
                             const std::function<bool()>& keepTrying);
