#pragma once

#include <functional>

#include "platform/LauncherEntry.h"
#include "platform/StatusLine.h"

// How far the running album job is, shown in one place for both the status
// row's progress bar and the program's entry in the desktop's task bar.
class JobProgress {
public:
  using Announce = std::function<void(const platform::LauncherState&)>;

  // Shows on `bar` and tells the task bar through `announce`.
  JobProgress(platform::StatusLine& bar, Announce announce);

  // A job runs with `onDisk` of its album's `count` photos in the folder,
  // the measure every "N/count" shows too; full when the count is 0. The
  // task bar hears it in steps of a thousandth.
  // Example: Report(3, 12) shows 0.25; Report(1, 100000) leaves the task bar at 0.
  void Report(int onDisk, int count);

  // No job runs: the bar is hidden, and so is the entry's progress.
  void Idle();

  // Jobs waiting behind the running one, shown as the entry's count while
  // there are any.
  void SetWaitingJobs(int count);

private:
  void Tell();

  platform::StatusLine& bar_;
  Announce announce_;
  platform::LauncherState state_;
  bool told_ = false;  // state_ has been announced as it is
};

// The program's: StatusBar and the session bus (app/window/JobWindow.h).
JobProgress& ProgramJobProgress();
