#include "app/photo/PhotoVerdict.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "text/AsciiCase.h"

namespace {

using platform::ImageFormat;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How far into a body that failed to decode a page is looked for, and how
// far past a whole image's end the start of a page is.
constexpr std::size_t kPageLookBytes = std::size_t{64} * 1024;
constexpr std::size_t kTrailerLookBytes = 4096;
// How many of a body's first bytes tell text from binary data, after the
// signature's: the longest, an ISO-BMFF `ftyp` box's size, type, brand and
// version, takes 16.
constexpr std::size_t kTextLookBytes = 512;
constexpr std::size_t kSignatureBytes = 16;

std::string_view AsText(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool StartsWith(std::span<const unsigned char> bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() && AsText(bytes).substr(at, text.size()) == text;
}

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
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

// True when the first bytes after a signature are all printable or blank,
// as in a text in ASCII, UTF-8 or GBK; every image format's header holds
// control bytes there.
bool LooksLikeText(std::span<const unsigned char> body) {
  const auto after = body.subspan(std::min(body.size(), kSignatureBytes));
  const auto first = after.first(std::min(after.size(), kTextLookBytes));
  return std::all_of(first.begin(), first.end(),
                     [](unsigned char c) { return (c >= 0x20 && c != 0x7F) || IsBlank(c); });
}

// True when an HTML page stands in the body's first bytes, as after a
// signature that a host put before its sign-in page.
bool HoldsPage(std::span<const unsigned char> body) {
  const std::string_view text = AsText(body.first(std::min(body.size(), kPageLookBytes)));
  constexpr std::string_view kMarks[] = {"<html", "<!doctype", "<head", "<body"};
  return std::any_of(std::begin(kMarks), std::end(kMarks), [text](std::string_view mark) {
    return ascii::FindIgnoringCase(text, mark) != std::string_view::npos;
  });
}

// True when the bytes after an image's end begin a page or a JSON text:
// past zero bytes, blanks and a byte-order mark, a '<' or a '{'.
bool StartsPage(std::span<const unsigned char> trailer) {
  std::string_view text = AsText(trailer.first(std::min(trailer.size(), kTrailerLookBytes)));
  const auto skipFiller = [&text] {
    while (!text.empty() &&
           (text.front() == '\0' || IsBlank(static_cast<unsigned char>(text.front()))))
      text.remove_prefix(1);
  };
  skipFiller();
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  skipFiller();
  return !text.empty() && (text.front() == '<' || text.front() == '{');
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

}  // namespace

std::optional<ImageFormat> SignatureFormat(std::span<const unsigned char> bytes) {
  constexpr std::string_view kPng("\x89PNG\r\n\x1A\n", 8);
  constexpr std::string_view kTiffIntel("II*\0", 4);
  constexpr std::string_view kTiffMotorola("MM\0*", 4);
  if (StartsWith(bytes, 0, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (StartsWith(bytes, 0, kPng)) return ImageFormat::Png;
  if (StartsWith(bytes, 0, "GIF87a") || StartsWith(bytes, 0, "GIF89a")) return ImageFormat::Gif;
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) return ImageFormat::WebP;
  if (StartsWith(bytes, 0, "BM")) return ImageFormat::Bmp;
  if (StartsWith(bytes, 0, kTiffIntel) || StartsWith(bytes, 0, kTiffMotorola))
    return ImageFormat::Tiff;
  if (IsImageFileTypeBox(bytes)) return ImageFormat::Heif;
  return std::nullopt;
}

BodyContent JudgeBody(std::span<const unsigned char> body) {
  if (body.empty()) return BodyContent::Empty;
  const std::optional<ImageFormat> format = SignatureFormat(body);
  if (!format) return BodyContent::NotAPhoto;
  using Result = platform::ImageReading::Result;
  const platform::ImageReading reading = platform::ReadWholeImage(*format, body);
  switch (reading.result) {
    case Result::Whole:
      return StartsPage(body.subspan(reading.end)) ? BodyContent::NotAPhoto : BodyContent::Photo;
    case Result::NoHeader:
      return BodyContent::NotAPhoto;
    case Result::CutShort:
    case Result::Damaged:
      break;
  }
  // An error text that happens to begin with a signature's bytes.
  if (LooksLikeText(body) || HoldsPage(body)) return BodyContent::NotAPhoto;
  return reading.result == Result::CutShort ? BodyContent::CutShort : BodyContent::Damaged;
}

TryVerdict FailedTry(PhotoFailure cause, bool passing) { return {false, cause, passing, -1}; }

TryVerdict JudgeFetch(const http::FetchOutcome& outcome, BodyContent content) {
  if (outcome.failure != http::FetchFailure::None || !outcome.complete)
    return TransferVerdict(outcome.failure);
  if (outcome.status < 200 || outcome.status >= 300) {
    // A photo the host does not have is told apart from a host in trouble:
    // the user's remedy differs.
    const bool gone = outcome.status == 404 || outcome.status == 410;
    TryVerdict verdict = FailedTry(gone ? PhotoFailure::NotFound : PhotoFailure::ServerError,
                                   IsPassingStatus(outcome.status));
    verdict.retryAfterSeconds = outcome.retryAfterSeconds;
    return verdict;
  }
  switch (content) {
    case BodyContent::Photo:
      return {true, PhotoFailure::Other, false, -1};
    case BodyContent::Empty:
      return FailedTry(PhotoFailure::EmptyPhoto, false);
    case BodyContent::NotAPhoto:
      return FailedTry(PhotoFailure::NotAPhoto, true);
    case BodyContent::CutShort:
      return FailedTry(PhotoFailure::Incomplete, true);
    case BodyContent::Damaged:
      return FailedTry(PhotoFailure::Corrupt, true);
  }
  return FailedTry(PhotoFailure::Other, false);
}
