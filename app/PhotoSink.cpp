/*
 * Takes a photo's body piece by piece into a file and notes its first non-blank byte, so that a
 * page can be told from a photo without rereading the file. Each method here holds the same lock,
 * which keeps byte and file in step.
 */
#include "app/PhotoSink.h"

#include "app/PhotoVerdict.h"

bool PhotoSink::Ready() {
  std::lock_guard guard(lock_);
  return file_.Ready();
}

bool PhotoSink::Restart() {
  std::lock_guard guard(lock_);
  // A restarted body is judged by its own first byte, not an earlier one.
  firstByte_ = -1;
  return file_.Restart();
}

bool PhotoSink::Append(std::span<const unsigned char> piece) {
  std::lock_guard guard(lock_);
  // The search goes on across pieces: "\r\n" and then "<p>" gives '<'.
  for (std::size_t i = 0; firstByte_ < 0 && i < piece.size(); ++i) {
    if (!IsBodyBlank(piece[i])) firstByte_ = piece[i];
  }
  return file_.Append(piece);
}

bool PhotoSink::Finish() {
  std::lock_guard guard(lock_);
  return file_.Flush();
}

int PhotoSink::FirstByte() {
  std::lock_guard guard(lock_);
  return firstByte_;
}

std::int64_t PhotoSink::Size() {
  std::lock_guard guard(lock_);
  return file_.Size();
}

bool PhotoSink::Commit() {
  std::lock_guard guard(lock_);
  return file_.Commit();
}

void PhotoSink::Discard() {
  std::lock_guard guard(lock_);
  file_.Discard();
}
