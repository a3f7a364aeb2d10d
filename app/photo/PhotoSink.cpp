#include "app/photo/PhotoSink.h"

bool PhotoSink::Ready() {
  std::lock_guard guard(lock_);
  return file_.Ready();
}

bool PhotoSink::Restart() {
  std::lock_guard guard(lock_);
  head_.Clear();
  digest_.Restart();
  return file_.Restart();
}

bool PhotoSink::Append(std::span<const unsigned char> piece) {
  std::lock_guard guard(lock_);
  head_.Take(piece);
  digest_.Add(piece);
  return file_.Append(piece);
}

bool PhotoSink::Finish() {
  std::lock_guard guard(lock_);
  return file_.Flush();
}

BodyHead PhotoSink::Head() {
  std::lock_guard guard(lock_);
  return head_;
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
