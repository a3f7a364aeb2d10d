#include "app/photo/PhotoSink.h"

#include <optional>

bool PhotoSink::Ready() {
  std::lock_guard guard(lock_);
  return file_.Ready();
}

bool PhotoSink::Restart() {
  std::lock_guard guard(lock_);
  content_ = BodyContent::NotAPhoto;
  digest_.Restart();
  return file_.Restart();
}

bool PhotoSink::Append(std::span<const unsigned char> piece) {
  std::lock_guard guard(lock_);
  digest_.Add(piece);
  return file_.Append(piece);
}

bool PhotoSink::Finish() {
  std::optional<platform::MappedFile> body;
  {
    std::lock_guard guard(lock_);
    if (!file_.Flush()) return false;
    body = file_.MapContent();
  }
  if (!body) return false;
  // The decoding runs without the lock, so that a Discard() from the main
  // loop never waits for it; the mapping outlives a removal of the file.
  const BodyContent content = JudgeBody(body->Bytes());
  std::lock_guard guard(lock_);
  content_ = content;
  return true;
}

BodyContent PhotoSink::Content() {
  std::lock_guard guard(lock_);
  return content_;
}

std::int64_t PhotoSink::Size() {
  std::lock_guard guard(lock_);
  return file_.Size();
}

std::string PhotoSink::Digest() {
  std::lock_guard guard(lock_);
  return digest_.Hex();
}

bool PhotoSink::Commit() {
  std::lock_guard guard(lock_);
  return file_.Commit();
}

void PhotoSink::Discard() {
  std::lock_guard guard(lock_);
  file_.Discard();
}
