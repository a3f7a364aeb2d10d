#pragma once

// The program's one clock, for every wait, time-out, pace and interval:
// steady, so that no change of the wall-clock time moves any of them, and the
// clock GLib's timers run on too (CLOCK_MONOTONIC). Header-only and free of
// every library, so that each layer may use it.

#include <chrono>
#include <cstdint>

using SteadyClock = std::chrono::steady_clock;

// Now on SteadyClock in whole milliseconds, for the times kept as numbers.
inline std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}
