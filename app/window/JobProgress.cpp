#include "app/window/JobProgress.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr std::int64_t kTaskBarSteps = 1000;

}  // namespace

JobProgress::JobProgress(platform::StatusLine& bar, Announce announce)
    : bar_(bar), announce_(std::move(announce)) {}

void JobProgress::Report(int onDisk, int count) {
  const double fraction =
      count > 0 ? std::clamp(static_cast<double>(onDisk) / count, 0.0, 1.0) : 1.0;
  bar_.ShowProgress(fraction);
  // A task bar draws its entry's progress a few dozen pixels wide: a step in
  // a thousand is finer than it can show, and keeps an album of 100,000
  // photos from sending a bus signal for each of them. Rounded down in
  // whole numbers, it is full only once every photo is.
  const std::int64_t steps =
      count > 0 ? std::clamp<std::int64_t>(onDisk, 0, count) * kTaskBarSteps / count
                : kTaskBarSteps;
  const double shown = static_cast<double>(steps) / kTaskBarSteps;
  if (state_.progressVisible && state_.progress == shown) return;
  state_.progress = shown;
  state_.progressVisible = true;
  Tell();
}

void JobProgress::Idle() {
  bar_.HideProgress();
  if (told_ && !state_.progressVisible) return;
  state_.progress = 0;
  state_.progressVisible = false;
  Tell();
}

void JobProgress::SetWaitingJobs(int count) {
  const auto waiting = static_cast<std::int64_t>(std::max(count, 0));
  if (told_ && state_.count == waiting) return;
  state_.count = waiting;
  state_.countVisible = waiting > 0;
  Tell();
}

void JobProgress::Tell() {
  told_ = true;
  if (announce_) announce_(state_);
}
