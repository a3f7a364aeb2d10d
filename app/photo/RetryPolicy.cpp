/*
 * Works out how long a photo's next try waits, with a scale for that wait and one for the stall
 * rule; each scale is read on first use and kept for the run.
 */
#include "app/photo/RetryPolicy.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "platform/EnvironmentSetting.h"

double RetryScale() {
  static const double scale = FractionSetting("VANTORO_TEST_RETRY_SCALE", {0.0, 1.0}, 1.0);
  return scale;
}

double StallScale() {
  static const double scale =
      FractionSetting("VANTORO_TEST_STALL_SCALE", {std::numeric_limits<double>::min(), 1.0}, 1.0);
  return scale;
}

int RetryWaitMs(int failedTries, long retryAfterSeconds) {
  constexpr int kWaits = static_cast<int>(std::size(kRetryWaitsMs));
  // A count outside the table takes its nearest end: 0 gives 1000, 5 gives 4000.
  double ms = kRetryWaitsMs[std::clamp(failedTries, 1, kWaits) - 1];
  // A Retry-After of 0 counts and means no wait; -1 or 61 leaves the table's.
  if (retryAfterSeconds >= 0 && retryAfterSeconds <= kMaxRetryAfterSeconds)
    ms = static_cast<double>(retryAfterSeconds) * 1000;
  return static_cast<int>(ms * RetryScale());
}
