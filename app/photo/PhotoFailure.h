#pragma once

#include <cstddef>

// Why a photo was not saved, in the few kinds a user can act on.
enum class PhotoFailure {
  ServerError,       // the server answered with an error status other than not found
  NotFound,          // the server has no such photo (404, 410)
  NotAPhoto,         // the answer was a page or text, not a photo
  Incomplete,        // the image ends before its last byte
  Corrupt,           // the image's data cannot be decoded
  EmptyPhoto,        // the answer had no bytes
  InvalidAddress,    // the address can never be fetched
  CannotWrite,       // the photo's file could not be written
  Connect,           // no connection to the host
  Certificate,       // the host's certificate is not trusted
  Interrupted,       // the connection broke or the body ended early
  TimedOut,          // the transfer stalled
  TooLarge,          // the body passed the size limit
  Undecodable,       // the body's encoding could not be undone
  ServerAskedLater,  // the host asked for a rest longer than the program waits
  Other,
};
inline constexpr std::size_t kPhotoFailureKinds = static_cast<std::size_t>(PhotoFailure::Other) + 1;
