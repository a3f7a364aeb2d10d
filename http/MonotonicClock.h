#pragma once

#include <chrono>
#include <cstdint>

namespace http {

// Milliseconds on std::chrono::steady_clock, which no change of the
// wall-clock time moves. New code uses steady_clock itself; this stays for
// the callers that count in whole milliseconds.
inline std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace http
