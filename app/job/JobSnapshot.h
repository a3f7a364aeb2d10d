#pragma once

#include <algorithm>
#include <string>

#include "app/job/JobReport.h"

// The steps of an album job (app/job/AlbumJob.h has the table).
enum class JobState {
  AwaitingAnswer,
  Waiting,
  Preparing,
  SharingCookies,
  Fetching,
  Stopping,
  Ending,
  Done
};

// What moved in a job when its observers are told.
enum class JobChange {
  State,           // the job entered `state`
  Squared,         // the folder is squared with the page: `updateWords` says what moved
  PhotoTurn,       // photo `photoTurn`'s turn came (and that of the photos on disk before it):
                   // it starts, or is passed over
  Progress,        // photos ended, or were left to a host's rest
  Waits,           // a retry wait or a host's pause began, ended or counted a second down
  Outcome,         // the job's end is known: `outcome`
  FolderAnswered,  // the folder request of the job's end was answered: `folderShown`
  Cancelled,       // the job is cancelled in `state` and goes to Done; no hook runs
  Removed,         // the job left the queue before its turn and is gone
};

// A job as its observers see it: everything it has published so far. New
// facts go in as fields with a default, so that observers that do not read
// them need no change.
struct JobSnapshot {
  int id = 0;  // unique for the program's run, in click order
  JobState state = JobState::Waiting;
  std::string albumName;   // GBK, as the page wrote it
  std::string folder;      // GBK path of the album folder
  std::string countText;   // GBK, as the page wrote it
  int photoCount = 0;      // photo addresses the page listed
  int photosToFetch = -1;  // photos not on disk as fetching began; -1 before
  int photoTurn = 0;       // the last photo whose turn came, in page order; 0 before the first
  int photosInFlight = 0;  // photos started and not yet ended
  int photosWaiting = 0;   // of those, photos waiting for a retry or a host's pause
  // The one measure of progress: the bar, every "N/count" and the task bar
  // show result.onDisk of progressOf, the count the page states (or the
  // photos it lists, when that is more).
  int progressOf = 0;
  // While fetching: photos in a retry wait, the seconds until the soonest
  // retry (-1: none) and its photo; a host's pause with its seconds left (-1:
  // none); the photos at once a host asked to drop to (0: none did); whether
  // any try runs.
  int retryWaiting = 0;
  int retrySeconds = -1;
  int retryPhoto = 0;
  int pauseSeconds = -1;
  int slowedTo = 0;
  bool tryRunning = false;
  AlbumJobResult result;  // on disk, saved, failed by cause with numbers, the rest a host asked for
  std::string updateWords;        // what the squaring moved or took over (GBK); empty when nothing
  std::string outcome;            // the end message (GBK) once known; empty before
  JobEnd end = JobEnd::Complete;  // once the outcome is known
  // Once the outcome is known: the folder is, or was, shown in the file
  // manager; when false the outcome names the folder.
  bool folderShown = false;

  // Photos of the page that are on disk: those the job found there and those
  // it saved; 0 before the folder is squared.
  [[nodiscard]] int PhotosOnDisk() const { return result.onDisk; }
  // True while fetching waits on nothing but a host: no try runs and a retry
  // or a pause has seconds left.
  [[nodiscard]] bool WaitsForServer() const { return !tryRunning && ServerWaitSeconds() >= 0; }
  // Seconds until the next try as WaitsForServer counts them, the longer of
  // the two waits; -1 when none.
  [[nodiscard]] int ServerWaitSeconds() const { return std::max(retrySeconds, pauseSeconds); }
  // The job is over and left photos that AlbumJob::Continue() would fetch.
  [[nodiscard]] bool CanContinue() const {
    return state == JobState::Done && !outcome.empty() &&
           (end == JobEnd::Stopped || end == JobEnd::CheckedOnly || end == JobEnd::PassedOver);
  }
  // The job is over and some photos failed: AlbumJob::RetryFailed() asks for them.
  [[nodiscard]] bool CanRetryFailed() const {
    return state == JobState::Done && !outcome.empty() && result.failed > 0;
  }
};

// Told of every change of every job of the queue it watches; it must
// outlive that queue. Main loop only. An observer may read but not change
// the queue while it is told.
class JobObserver {
public:
  virtual ~JobObserver() = default;
  // `job` changed as `change` says.
  virtual void JobChanged(const JobSnapshot& job, JobChange change) = 0;
  // The number of jobs waiting behind the one that fetches changed.
  virtual void WaitingJobsChanged(int /*count*/) {}
};
