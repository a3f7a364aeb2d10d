#pragma once

#include <cstdint>
#include <string_view>

#include "app/PassReport.h"
#include "http/HttpFetch.h"

// How one try of a photo ended.
struct TryVerdict {
  bool saved = false;
  PhotoFailure cause = PhotoFailure::Other;  // when not saved
  bool passing = false;                      // another try may succeed
  long retryAfterSeconds = -1;
};

// A verdict of failure with its cause; `passing` when another try may succeed.
TryVerdict FailedTry(PhotoFailure cause, bool passing);

// Judges a fetch that brought a body: a whole 2xx body that is a photo is
// fit to save (saved true); `firstByte` is the body's first non-blank byte,
// -1 when it has none.
TryVerdict JudgeFetch(const http::FetchOutcome& outcome, int firstByte, std::int64_t bodyBytes);

// True when the answer is a page rather than a photo: a text/*, XHTML or
// JSON Content-Type, or, unless the type is image/*, a body that starts
// with '<' or '{'. Example: ("image/jpeg", '<') is a photo.
bool IsPageNotPhoto(std::string_view contentType, int firstByte);

// True for the blanks that may stand before a body's first meaningful byte.
bool IsBodyBlank(unsigned char c);
