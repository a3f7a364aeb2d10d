/*
 * Turns the outcome of one fetch into a verdict: saved, failed for good, or failed in a way
 * another try may cure. JudgeFetch tests the transfer first, then the status, then whether the
 * body is a page, and last whether it is empty; the first test that fails names the cause. The
 * functions keep no state, so the same arguments give the same verdict.
 */
#include "app/PhotoVerdict.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/AsciiCase.h"

namespace {

// The media type of a Content-Type value: before any ';', without blanks, lower case.
std::string MediaType(std::string_view contentType) {
  std::string type;
  // Without a ';' find gives npos and the whole value is read. Example: "Text/HTML ; charset=gbk"
  // gives "text/html".
  for (char c : contentType.substr(0, contentType.find(';'))) {
    if (!IsBodyBlank(static_cast<unsigned char>(c))) type.push_back(ascii::ToLower(c));
  }
  return type;
}

// Statuses that say "not now" rather than "never".
bool IsPassingStatus(long status) {
  constexpr long kPassing[] = {408, 425, 429, 500, 502, 503, 504};
  return std::find(std::begin(kPassing), std::end(kPassing), status) != std::end(kPassing);
}

TryVerdict TransferVerdict(http::FetchFailure failure) {
  using http::FetchFailure;
  switch (failure) {
    case FetchFailure::InvalidAddress:
      return FailedTry(PhotoFailure::InvalidAddress, false);
    case FetchFailure::Connect:
      return FailedTry(PhotoFailure::Connect, true);
    // Reported like a failed connection, but not tried again.
    case FetchFailure::Tls:
      return FailedTry(PhotoFailure::Connect, false);
    case FetchFailure::Broken:
    case FetchFailure::CutShort:
      return FailedTry(PhotoFailure::Interrupted, true);
    case FetchFailure::Stalled:
      return FailedTry(PhotoFailure::TimedOut, true);
    case FetchFailure::TooLarge:
      return FailedTry(PhotoFailure::TooLarge, false);
    case FetchFailure::Undecodable:
      return FailedTry(PhotoFailure::Undecodable, false);
    case FetchFailure::SinkFailed:
      return FailedTry(PhotoFailure::CannotWrite, false);
    // None arrives here when a fetch reports no failure and yet is not complete; it ends as Other,
    // without a further try.
    case FetchFailure::None:
    case FetchFailure::Cancelled:
    case FetchFailure::Other:
      break;
  }
  return FailedTry(PhotoFailure::Other, false);
}

}  // namespace

bool IsBodyBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

TryVerdict FailedTry(PhotoFailure cause, bool passing) { return {false, cause, passing, -1}; }

bool IsPageNotPhoto(std::string_view contentType, int firstByte) {
  const std::string type = MediaType(contentType);
  // The declared type decides first; the first byte counts only for a missing or different type.
  // Example: "application/octet-stream" with '<' is a page. A first byte of -1 matches neither
  // character.
  if (type.starts_with("text/") || type == "application/xhtml+xml" || type == "application/json")
    return true;
  if (type.starts_with("image/")) return false;
  return firstByte == '<' || firstByte == '{';
}

TryVerdict JudgeFetch(const http::FetchOutcome& outcome, int firstByte, std::int64_t bodyBytes) {
  if (outcome.failure != http::FetchFailure::None || !outcome.complete)
    return TransferVerdict(outcome.failure);
  if (outcome.status < 200 || outcome.status >= 300) {
    // A 503 may pass and a 404 may not; the host's requested pause is handed on for the caller's
    // wait.
    TryVerdict verdict = FailedTry(PhotoFailure::ServerError, IsPassingStatus(outcome.status));
    verdict.retryAfterSeconds = outcome.retryAfterSeconds;
    return verdict;
  }
  // Must precede the test for an empty body: an empty "text/html" answer is NotAPhoto and may
  // pass, while an empty "image/jpeg" is EmptyPhoto and final.
  if (IsPageNotPhoto(outcome.contentType, firstByte))
    return FailedTry(PhotoFailure::NotAPhoto, true);
  if (bodyBytes == 0) return FailedTry(PhotoFailure::EmptyPhoto, false);
  return {true, PhotoFailure::Other, false, -1};
}
