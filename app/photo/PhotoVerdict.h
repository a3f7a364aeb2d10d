#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/photo/PhotoFailure.h"
#include "http/HttpFetch.h"

// How one try of a photo ended.
struct TryVerdict {
  bool saved = false;
  PhotoFailure cause = PhotoFailure::Other;  // when not saved
  bool passing = false;                      // another try may succeed
  long retryAfterSeconds = -1;
};

// The start of a body, as far as the judgement of a photo looks at it:
// its first bytes and its first meaningful byte.
class BodyHead {
public:
  static constexpr std::size_t kKeptBytes = 32;

  // Takes the next bytes of the body.
  void Take(std::span<const unsigned char> piece);
  // Forgets everything taken: a new body begins.
  void Clear();
  // The body's first bytes, at most kKeptBytes of them.
  [[nodiscard]] std::span<const unsigned char> Bytes() const { return {kept_.data(), keptSize_}; }
  // The first byte after an optional UTF-8 byte-order mark and any blanks;
  // -1 while there is none. Example: "\xEF\xBB\xBF  <html>" gives '<'.
  [[nodiscard]] int FirstMeaningfulByte() const;

private:
  std::array<unsigned char, kKeptBytes> kept_{};
  std::size_t keptSize_ = 0;
  std::size_t taken_ = 0;
  bool inMark_ = true;  // every byte so far may begin a byte-order mark
  int firstMeaningful_ = -1;
};

// What the bytes of a body say it is.
enum class BodyKind {
  Photo,    // it starts with the signature of an image format
  Page,     // its first meaningful byte is '<' or '{'
  Unknown,  // the bytes do not tell: the Content-Type decides
};

// Reads the kind from the body's first bytes: the signatures of JPEG, PNG,
// GIF, WebP, BMP, TIFF and the AVIF/HEIF brands of an ISO-BMFF `ftyp` box.
// Example: "RIFF\0\0\0\0WEBP" is a Photo, "RIFF\0\0\0\0WAVE" Unknown.
BodyKind KindOfBody(std::span<const unsigned char> firstBytes, int firstMeaningfulByte);

// A verdict of failure with its cause; `passing` when another try may succeed.
TryVerdict FailedTry(PhotoFailure cause, bool passing);

// Judges a fetch that brought a body: a whole 2xx body that is a photo is
// fit to save (saved true). The bytes decide first (KindOfBody), the
// Content-Type only when they do not tell.
[[nodiscard]] TryVerdict JudgeFetch(const http::FetchOutcome& outcome, const BodyHead& head,
                                    std::int64_t bodyBytes);

// True when the answer is a page rather than a photo: a body of kind Page
// whatever the type; with the kind Unknown, a text/*, XHTML or JSON
// Content-Type. Example: ("image/jpeg", Page) is a page, ("text/html", Photo) a photo.
bool IsPageNotPhoto(std::string_view contentType, BodyKind kind);

// True for the blanks that may stand before a body's first meaningful byte.
bool IsBodyBlank(unsigned char c);
