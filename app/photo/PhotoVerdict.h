#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/photo/PhotoFailure.h"
#include "http/HttpFetch.h"
#include "platform/WholeImage.h"

// How one try of a photo ended.
struct TryVerdict {
  bool saved = false;
  PhotoFailure cause = PhotoFailure::Other;  // when not saved
  bool passing = false;                      // another try may succeed
  long retryAfterSeconds = -1;
};

// What the bytes of a whole body are.
enum class BodyContent {
  Photo,      // a whole image of the format its signature names; padding or a trailer may follow
  Empty,      // no bytes
  NotAPhoto,  // no image signature; text or a page that begins with one; too short for the
              // format's header; a whole image followed by a page
  CutShort,   // an image whose bytes end before the image does
  Damaged,    // an image whose data its decoder cannot read
};

// The format whose signature the body begins with: JPEG, PNG, GIF, WebP, BMP,
// TIFF, and the AVIF/HEIF brands of an ISO-BMFF `ftyp` box; nullopt for none.
// Example: "RIFF\0\0\0\0WEBP" is WebP, "RIFF\0\0\0\0WAVE" none, and a
// byte-order mark before FF D8 FF leaves none.
std::optional<platform::ImageFormat> SignatureFormat(std::span<const unsigned char> bytes);

// Reads the whole body: the image its signature names must decode to its end
// (platform::ReadWholeImage), and what follows that end must not be a page.
// The bytes alone decide, whatever the Content-Type said. It decodes, so it
// runs on a worker. Example: "GIF89a tells you more" is NotAPhoto, a GIF
// missing its trailer byte CutShort.
BodyContent JudgeBody(std::span<const unsigned char> body);

// A verdict of failure with its cause; `passing` when another try may succeed.
TryVerdict FailedTry(PhotoFailure cause, bool passing);

// Judges a fetch whose body JudgeBody read as `content`: a whole 2xx answer
// whose content is a Photo is fit to save (saved true). An answer that is no
// photo, or an image cut short or damaged, may come whole on the next try.
[[nodiscard]] TryVerdict JudgeFetch(const http::FetchOutcome& outcome, BodyContent content);
