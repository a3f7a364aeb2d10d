#include "http/StallWatch.h"

#include <algorithm>
#include <cmath>

namespace http {
namespace {

int Scaled(int ms, double scale) {
  return ms > 0 ? std::max(1, static_cast<int>(std::lround(ms * scale))) : 0;
}

}  // namespace

StallWatch::StallWatch(const StallRule& rule) : rule_(rule) {
  rule_.windowMs = Scaled(rule.windowMs, rule.timeScale);
  rule_.averageAfterMs = Scaled(rule.averageAfterMs, rule.timeScale);
}

void StallWatch::Restart(std::int64_t nowMs) {
  windowStartMs_ = nowMs;
  windowStartBytes_ = 0;
  firstByteMs_ = -1;
  bodyBytes_ = 0;
}

bool StallWatch::Stalled(std::int64_t nowMs, std::int64_t moved, std::int64_t bodyBytes) {
  bodyBytes_ = bodyBytes;
  if (firstByteMs_ < 0 && bodyBytes > 0) firstByteMs_ = nowMs;
  if (rule_.windowMs > 0 && nowMs - windowStartMs_ >= rule_.windowMs) {
    if (moved - windowStartBytes_ < rule_.windowBytes) return true;
    windowStartMs_ = nowMs;
    windowStartBytes_ = moved;
  }
  if (rule_.averageAfterMs > 0 && firstByteMs_ >= 0) {
    const std::int64_t elapsedMs = nowMs - firstByteMs_;
    if (elapsedMs >= rule_.averageAfterMs &&
        bodyBytes * 1000 < rule_.minAverageBytesPerSecond * elapsedMs)
      return true;
  }
  return false;
}

std::int64_t StallWatch::MsUntilDue(std::int64_t nowMs) const {
  std::int64_t due = -1;
  const auto consider = [&due](std::int64_t at) { due = due < 0 ? at : std::min(due, at); };
  if (rule_.windowMs > 0) consider(windowStartMs_ + rule_.windowMs);
  if (rule_.averageAfterMs > 0 && firstByteMs_ >= 0 && rule_.minAverageBytesPerSecond > 0) {
    // The average falls below the floor one millisecond after the bytes so
    // far would have taken at exactly the floor's rate.
    const std::int64_t floorMs = bodyBytes_ * 1000 / rule_.minAverageBytesPerSecond + 1;
    consider(firstByteMs_ + std::max<std::int64_t>(rule_.averageAfterMs, floorMs));
  }
  return due < 0 ? -1 : std::max<std::int64_t>(due - nowMs, 0);
}

}  // namespace http
