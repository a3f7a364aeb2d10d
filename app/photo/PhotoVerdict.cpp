#include "app/photo/PhotoVerdict.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "text/AsciiCase.h"

namespace {

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// The media type of a Content-Type value: before any ';', without blanks, lower case.
std::string MediaType(std::string_view contentType) {
  std::string type;
  for (char c : contentType.substr(0, contentType.find(';'))) {
    if (!IsBodyBlank(static_cast<unsigned char>(c))) type.push_back(ascii::ToLower(c));
  }
  return type;
}

bool StartsWith(std::span<const unsigned char> bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// An ISO-BMFF file (AVIF, HEIF) opens with an `ftyp` box: its size, "ftyp",
// the major brand, a version, then compatible brands up to the box's end.
bool IsImageFileTypeBox(std::span<const unsigned char> bytes) {
  if (!StartsWith(bytes, 4, "ftyp")) return false;
  constexpr std::string_view kBrands[] = {"avif", "avis", "heic", "heix", "mif1",
                                          "msf1", "heim", "heis", "hevc", "hevx"};
  const std::size_t boxSize = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                              (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
  const std::size_t end = std::min(boxSize, bytes.size());
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    for (std::string_view brand : kBrands) {
      if (StartsWith(bytes, at, brand)) return true;
    }
  }
  return false;
}

bool HasImageSignature(std::span<const unsigned char> bytes) {
  constexpr std::string_view kPng("\x89PNG\r\n\x1A\n", 8);
  constexpr std::string_view kTiffIntel("II*\0", 4);
  constexpr std::string_view kTiffMotorola("MM\0*", 4);
  return StartsWith(bytes, 0, "\xFF\xD8\xFF") || StartsWith(bytes, 0, kPng) ||
         StartsWith(bytes, 0, "GIF87a") || StartsWith(bytes, 0, "GIF89a") ||
         (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) ||
         StartsWith(bytes, 0, "BM") || StartsWith(bytes, 0, kTiffIntel) ||
         StartsWith(bytes, 0, kTiffMotorola) || IsImageFileTypeBox(bytes);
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
    case FetchFailure::Certificate:
      return FailedTry(PhotoFailure::Certificate, false);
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
    case FetchFailure::None:
    case FetchFailure::Cancelled:
    case FetchFailure::Other:
      break;
  }
  return FailedTry(PhotoFailure::Other, false);
}

TryVerdict JudgeByKind(const http::FetchOutcome& outcome, BodyKind kind, std::int64_t bodyBytes) {
  if (outcome.failure != http::FetchFailure::None || !outcome.complete)
    return TransferVerdict(outcome.failure);
  if (outcome.status < 200 || outcome.status >= 300) {
    TryVerdict verdict = FailedTry(PhotoFailure::ServerError, IsPassingStatus(outcome.status));
    verdict.retryAfterSeconds = outcome.retryAfterSeconds;
    return verdict;
  }
  if (IsPageNotPhoto(outcome.contentType, kind)) return FailedTry(PhotoFailure::NotAPhoto, true);
  if (bodyBytes == 0) return FailedTry(PhotoFailure::EmptyPhoto, false);
  return {true, PhotoFailure::Other, false, -1};
}

BodyKind KindOfFirstByte(int firstMeaningfulByte) {
  return firstMeaningfulByte == '<' || firstMeaningfulByte == '{' ? BodyKind::Page
                                                                  : BodyKind::Unknown;
}

}  // namespace

void BodyHead::Take(std::span<const unsigned char> piece) {
  for (const unsigned char byte : piece) {
    const std::size_t at = taken_++;
    if (keptSize_ < kKeptBytes) kept_[keptSize_++] = byte;
    if (firstMeaningful_ >= 0) {
      if (keptSize_ == kKeptBytes) return;
      continue;
    }
    if (inMark_ && at < std::size(kByteOrderMark)) {
      // Bytes that may still be a byte-order mark wait; once the mark
      // breaks off, its first byte is the meaningful one.
      if (byte == kByteOrderMark[at]) continue;
      inMark_ = false;
      if (at > 0) {
        firstMeaningful_ = kByteOrderMark[0];
        continue;
      }
    }
    if (!IsBodyBlank(byte)) firstMeaningful_ = byte;
  }
}

void BodyHead::Clear() { *this = BodyHead(); }

int BodyHead::FirstMeaningfulByte() const {
  // A body that ended inside its byte-order mark begins with that byte.
  if (firstMeaningful_ < 0 && inMark_ && taken_ > 0 && taken_ < std::size(kByteOrderMark))
    return kByteOrderMark[0];
  return firstMeaningful_;
}

BodyKind KindOfBody(std::span<const unsigned char> firstBytes, int firstMeaningfulByte) {
  if (HasImageSignature(firstBytes)) return BodyKind::Photo;
  return KindOfFirstByte(firstMeaningfulByte);
}

bool IsBodyBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

TryVerdict FailedTry(PhotoFailure cause, bool passing) { return {false, cause, passing, -1}; }

bool IsPageNotPhoto(std::string_view contentType, BodyKind kind) {
  if (kind != BodyKind::Unknown) return kind == BodyKind::Page;
  const std::string type = MediaType(contentType);
  return type.starts_with("text/") || type == "application/xhtml+xml" || type == "application/json";
}

TryVerdict JudgeFetch(const http::FetchOutcome& outcome, const BodyHead& head,
                      std::int64_t bodyBytes) {
  return JudgeByKind(outcome, KindOfBody(head.Bytes(), head.FirstMeaningfulByte()), bodyBytes);
}
