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
// file, and once the body has ended reads it back whole (JudgeBody), still on
// the worker. The GUI thread commits or discards the file once the fetch has
// returned; a worker that outlives an abandoned fetch may still write, so
// every use of the file holds the lock.
class PhotoSink : public http::BodySink {
public:
  explicit PhotoSink(const std::string& photoFile) : file_(photoFile) {}

  // True while the temporary file exists and every write so far succeeded.
  bool Ready();
  bool Restart() override;
  bool Append(std::span<const unsigned char> piece) override;
  // Puts the body on disk and judges it; false when it could not be written
  // or read back.
  bool Finish() override;

  // What the body is, as Finish() judged it; NotAPhoto before that.
  BodyContent Content();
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
  BodyContent content_ = BodyContent::NotAPhoto;
  platform::Sha256 digest_;
};
