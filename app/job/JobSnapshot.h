#pragma once

#include <string>

#include "app/job/JobReport.h"

// The steps of an album job (app/job/AlbumJob.h has the table).
enum class JobState { Waiting, Preparing, SharingCookies, Fetching, Ending, Done };

// What moved in a job when its observers are told.
enum class JobChange {
  State,             // the job entered `state`
  Squared,           // the folder is squared with the page: `updateWords` says what moved
  PhotoTurn,         // photo `photoTurn`'s turn came: it starts, or is passed over
  Progress,          // photos ended, or were left to a host's rest
  Outcome,           // the job's end is known: `outcome`, shown in a box while `outcomeBoxOpen`
  OutcomeBoxClosed,  // the user closed the box of the outcome
  Cancelled,         // the job is cancelled in `state` and goes to Done; no hook runs
};

// A job as its observers see it: everything it has published so far. New
// facts go in as fields with a default, so that observers that do not read
// them need no change.
struct JobSnapshot {
  int id = 0;  // unique for the program's run, in click order
  JobState state = JobState::Waiting;
  std::string albumName;    // GBK, as the page wrote it
  std::string folder;       // GBK path of the album folder
  std::string countText;    // GBK, as the page wrote it
  int photoCount = 0;       // photo addresses the page listed
  int photosToFetch = -1;   // photos not on disk as fetching began; -1 before
  int photoTurn = 0;        // the last photo whose turn came, in page order; 0 before the first
  int photosInFlight = 0;   // photos started and not yet ended
  int photosWaiting = 0;    // of those, photos waiting for a retry or a host's pause
  AlbumJobResult result;    // saved, failed by cause, the rest a host asked for
  std::string updateWords;  // what the squaring moved or took over (GBK); empty when nothing
  std::string outcome;      // the end message (GBK) once known; empty before
  bool outcomeBoxOpen = false;

  // Photos of the page that are on disk: those the job found there and those
  // it saved; 0 before fetching began.
  [[nodiscard]] int PhotosOnDisk() const {
    return photosToFetch < 0 ? 0 : photoCount - photosToFetch + result.saved;
  }
  // Photos that ended, saved or not, of photosToFetch.
  [[nodiscard]] int PhotosEnded() const { return result.saved + result.failed; }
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
