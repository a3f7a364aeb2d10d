#pragma once

#include <cstdint>

namespace http {

// When a transfer that still moves is given up as stalled. Each part is off
// while its time is 0.
struct StallRule {
  std::int64_t windowBytes = 0;  // fewer bytes than this moved in any windowMs is a stall
  int windowMs = 0;
  // A body that has come at fewer than minAverageBytesPerSecond on average
  // since its first byte, once averageAfterMs have passed since that byte,
  // is a stall.
  std::int64_t minAverageBytesPerSecond = 0;
  int averageAfterMs = 0;
  // What windowMs and averageAfterMs are multiplied by: above 0 and up to 1.
  double timeScale = 1;
};

// Applies a StallRule, its times scaled, to one response at a time; the
// times are milliseconds of SteadyMs().
class StallWatch {
public:
  explicit StallWatch(const StallRule& rule);

  // A response begins at `nowMs`: its windows start then and its bytes count from 0.
  void Restart(std::int64_t nowMs);

  // True when the rule gives the response up. `moved` counts the bytes sent
  // and received since Restart, `bodyBytes` those of the response's body.
  bool Stalled(std::int64_t nowMs, std::int64_t moved, std::int64_t bodyBytes);

  // How long, while nothing moves, until Stalled may change its answer; -1
  // when no part of the rule is on.
  [[nodiscard]] std::int64_t MsUntilDue(std::int64_t nowMs) const;

private:
  StallRule rule_;
  std::int64_t windowStartMs_ = 0;
  std::int64_t windowStartBytes_ = 0;
  std::int64_t firstByteMs_ = -1;  // when the body's first byte was seen; -1 before
  std::int64_t bodyBytes_ = 0;     // as last seen
};

}  // namespace http
