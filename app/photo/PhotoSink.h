#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "app/photo/PhotoVerdict.h"
#include "http/HttpFetch.h"
#include "platform/Files.h"
#include "platform/Sha256.h"

// Takes a photo's body on the fetch's worker thread into its temporary
// file. The GUI thread commits or discards the file once the fetch has
// returned; a worker that outlives an abandoned fetch may still write, so
// every use of the file holds the lock.
class PhotoSink : public http::BodySink {
public:
  explicit PhotoSink(const std::string& photoFile) : file_(photoFile) {}

  // True while the temporary file exists and every write so far succeeded.
  bool Ready();
  bool Restart() override;
  bool Append(std::span<const unsigned char> piece) override;
  bool Finish() override;

  // The body's first bytes, for JudgeFetch.
  BodyHead Head();
  // The bytes written since the last restart.
  std::int64_t Size();
  // The SHA-256 (hex) of the bytes written since the last restart.
  std::string Digest();
  // Renames the whole file onto the photo's name; true when it holds the photo.
  bool Commit();
  // Removes the temporary file.
  void Discard();

private:
  std::mutex lock_;
  platform::TemporaryFile file_;
  BodyHead head_;
  platform::Sha256 digest_;
};
