#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/album/AlbumRecord.h"
#include "app/album/AlbumUpdate.h"
#include "app/job/AlbumJobHost.h"
#include "app/job/HostPace.h"
#include "app/job/JobReport.h"
#include "app/job/JobSnapshot.h"
#include "app/job/PhotoTurns.h"
#include "app/page/AlbumPage.h"
#include "app/photo/PhotoDownload.h"
#include "http/TransportPool.h"
#include "platform/MainLoop.h"

// One album's job: makes its folder and squares it with the page through the
// folder's record (or takes over an older folder's photos), gives the fetch
// the browser's cookies, saves every photo the folder still lacks, keeping
// the record up to date, then reports and shows the folder. It reads the
// boxes, the cookies and the folder request through its AlbumJobHost and
// publishes every change to its JobObserver, which shows it; it writes no
// control itself. Every step is started by a completion on the main loop:
//
//   state           what happens                     next, on
//   AwaitingAnswer  its page, read to its end, lists Waiting: SaveListed()
//                   another number than it states;
//                   the person decides
//   Waiting         queued behind other jobs         Preparing: Start()
//   Preparing       folder made, leftovers removed,  SharingCookies: update answered;
//                   record squared off the loop      Ending: folder problem
//   SharingCookies  one cookie read per photo folder Fetching: last cookie answer
//   Fetching        photos in flight, up to a limit Ending: the last photo has ended;
//                                                    Stopping: Stop()
//   Stopping        tries in flight end or are       Ending: the last has ended, or
//                   cancelled; nothing new starts      the stop grace passed
//   Ending          end message, box, folder handed  Done: at once
//                   to the owner
//   Done            nothing left                     Waiting: Continue(), RetryFailed()
//   any state       Cancel()                         Done, no hook (observers are told)
//
// Progress is the photos on disk of the count (JobSnapshot::progressOf), so
// it never goes down. Photo N's turn (JobChange::PhotoTurn) comes as it
// starts or is passed over, in page order: as a later photo starts, or once
// no photo is left to start; N only grows. Photos on disk as fetching began
// have no turn of their own: the next turn told passes over them, and the
// last turn is the last photo's. Photos start in page order, up to
// kPhotosInFlight at once and as fast as the program's HostPace lets each
// host go; a photo whose host may not start yet is passed over for the next
// photo of another host (PhotoTurns) and starts once its host may. Photo N is
// always saved as N.jpg, whichever starts or ends first. After 5 photos in a
// row failed, counted in the order they end and reset by a saved photo, each
// photo started gets one try.

// What a job is given beside its album; the program's jobs take the defaults.
struct AlbumJobOptions {
  // How long a stop lets the tries in flight end, so that a photo nearly
  // there is kept rather than fetched again.
  int stopGraceMs = 3000;
};

class AlbumJob {
public:
  using State = JobState;

  // What the job's owner hears; observers are told first.
  struct Hooks {
    // With "完成后打开目录" ticked at its end, before leftFetching: the
    // owner shows the job's folder (GBK, with a trailing separator) and
    // answers with FolderAnswered().
    std::function<void(const std::string& folder)> showFolder;
    std::function<void()> leftFetching;  // the job will fetch nothing more
    std::function<void()> done;          // the job reached Done by itself
  };

  // A waiting job for an album page that passed the checks; `folder` is its
  // album folder (GBK), `id` its number for observers, `options` its stop
  // grace. `host`, `pace` and `observer` must outlive the job.
  AlbumJob(int id, AlbumPage page, std::string folder, AlbumJobHost& host, HostPace& pace,
           JobObserver& observer, Hooks hooks, AlbumJobOptions options = {});
  // Stops every call under way; photos in flight leave no temporary file.
  ~AlbumJob();
  AlbumJob(const AlbumJob&) = delete;
  AlbumJob& operator=(const AlbumJob&) = delete;

  // Waiting → AwaitingAnswer, for a new job of a page no one looked at whose
  // list the person may still save as it was read.
  void AwaitAnswer();
  // AwaitingAnswer → Waiting: the photos the page listed are to be saved,
  // as the second button of the count box saves them.
  void SaveListed();
  // Waiting → Preparing, and on as far as the steps go at once.
  void Start();
  // Any state → Done; no hook runs.
  void Cancel();

  // Fetching → Stopping: no new photo or try starts, photos in a retry wait
  // end at once, tries in flight get the stop grace to end (a whole photo is
  // kept) and are then cancelled, their temporary files removed; then the
  // job ends as stopped. A job that prepares ends once its folder is
  // squared. Does nothing in other states.
  void Stop();
  // Done → Waiting, to run again when the owner starts it: Continue() for
  // every photo the folder still lacks, RetryFailed() for exactly the photos
  // that failed. Each does nothing unless the snapshot's CanContinue() or
  // CanRetryFailed() holds.
  void Continue();
  void RetryFailed();

  // The folder handed to Hooks::showFolder was shown (true) or not.
  void FolderAnswered(bool shown);

  [[nodiscard]] int Id() const { return id_; }
  [[nodiscard]] State CurrentState() const { return state_; }
  [[nodiscard]] const std::string& Folder() const { return folder_; }
  // What the job has published so far.
  [[nodiscard]] JobSnapshot Snapshot() const;

private:
  void Prepared(AlbumUpdate update);
  void ShareNextCookies();
  void PhotoSaved(int number, const DownloadResult& download);
  void ArmRecordWrite();
  void FlushRecord();
  struct Flight {
    std::unique_ptr<PhotoDownload> download;
    std::string host;  // HostKey of its address
  };
  void FillPhotoSlots();
  void TakeTurn(int number);
  void StartPhoto(int number, std::string host);
  void StartTry(Flight& flight);
  void TryEnded(int number, const http::FetchOutcome& outcome);
  void StopHost(const std::string& host);
  void PhotoEnded(int number, const DownloadResult& download);
  void RemindAfterPause();
  void Retire(std::unique_ptr<PhotoDownload> download);
  void ReportProgress();
  void StopEveryPhoto();
  void Restart(std::vector<int> only);
  void End();
  void Publish(JobChange change);
  void ArmWaitTicker();
  void Finish();

  // Photos fetched at the same time by one job, whatever their hosts: no
  // more temporary files than this stream at once.
  static constexpr auto kPhotosInFlight = static_cast<std::size_t>(http::kMostTransfersAtOnce);

  int id_;
  AlbumPage page_;
  std::string folder_;
  AlbumJobHost& host_;
  HostPace& pace_;
  JobObserver& observer_;
  Hooks hooks_;
  AlbumJobOptions options_;
  State state_ = State::Waiting;
  AlbumJobResult result_;
  std::vector<std::string> cookieScopes_;
  // Photo numbers still to fetch, rising, once the folder is squared.
  std::vector<int> toFetch_;
  // What the squaring moved or took over, for the status and the end message.
  std::string updateWords_;
  std::optional<RecordWriter> writer_;
  platform::PendingCall recordTimer_;
  platform::PendingCall step_;
  // The photos still to start, from the first fill of the slots on.
  std::optional<PhotoTurns> turns_;
  // The photos to fetch as fetching began, rising: each has a turn told.
  std::vector<int> turnsTold_;
  int photoTurn_ = 0;  // the last photo whose turn came
  std::string outcome_;
  JobEnd end_ = JobEnd::Complete;
  bool folderShown_ = false;
  // Of a retry: the photos asked for again, rising; empty for every missing one.
  std::vector<int> only_;
  int progressOf_ = 0;
  int photosToFetch_ = -1;  // photos to fetch as fetching began; -1 before
  int failuresInARow_ = 0;
  std::map<int, Flight> inFlight_;
  // Pumps again when a host's pause ends.
  platform::PendingCall afterPause_;
  // Ends a stop's grace; counts a wait's seconds down for the observers.
  platform::PendingCall stopGrace_;
  platform::PendingCall waitTicker_;
  JobSnapshot lastWaits_;  // the waits last published
  // Ended downloads, kept until their last callback has returned.
  std::vector<std::unique_ptr<PhotoDownload>> ended_;
  platform::PendingCall reap_;
};
