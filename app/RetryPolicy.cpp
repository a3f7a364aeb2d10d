/*
 * Works out the pause before the next try from a table or from the host's own request, then scales
 * it by a factor read from the environment once per process.
 */
#include "app/RetryPolicy.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

double RetryScale() {
  static const double scale = [] {
    const char* text = std::getenv("VANTORO_TEST_RETRY_SCALE");
    if (!text) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Text that does not start with a number, or a number outside 0 to 1, leaves the waits
    // unscaled.
    return end != text && value >= 0 && value <= 1 ? value : 1.0;
  }();
  return scale;
}

int RetryWaitMs(int failedTries, long retryAfterSeconds) {
  constexpr int kWaits = static_cast<int>(std::size(kRetryWaitsMs));
  // Counts beyond the table reuse its last wait, and counts below 1 its first.
  double ms = kRetryWaitsMs[std::clamp(failedTries, 1, kWaits) - 1];
  if (retryAfterSeconds >= 0 && retryAfterSeconds <= kMaxRetryAfterSeconds)
    ms = static_cast<double>(retryAfterSeconds) * 1000;
  return static_cast<int>(ms * RetryScale());
}
