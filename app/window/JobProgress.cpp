#include "app/window/JobProgress.h"

#include <algorithm>
#include <utility>

JobProgress::JobProgress(platform::StatusLine& bar, Announce announce)
    : bar_(bar), announce_(std::move(announce)) {}

void JobProgress::Report(int onDisk, int count) {
  const double fraction =
      count > 0 ? std::clamp(static_cast<double>(onDisk) / count, 0.0, 1.0) : 1.0;
  bar_.ShowProgress(fraction);
  if (state_.progressVisible && state_.progress == fraction) return;
  state_.progress = fraction;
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
