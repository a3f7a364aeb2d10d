#pragma once

#include <time.h>

#include <cstdint>

namespace http {

// Milliseconds on a clock that no change of the wall-clock time moves.
// (<chrono> cannot be compiled with the GBK execution character set.)
inline std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

}  // namespace http
