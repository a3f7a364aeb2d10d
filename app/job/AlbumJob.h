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
#include "app/page/AlbumPage.h"
#include "app/photo/PhotoDownload.h"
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
//   Waiting         queued behind other jobs         Preparing: Start()
//   Preparing       folder made, leftovers removed,  SharingCookies: update answered;
//                   record squared off the loop      Ending: folder problem
//   SharingCookies  one cookie read per photo folder Fetching: last cookie answer
//   Fetching        photos in flight, up to a limit Ending: the last photo has ended
//   Ending          end message, box, folder request Done: box closed and folder answered
//   Done            nothing left                     -
//   any state       Cancel()                         Done, no hook (observers are told)
//
// Photo N's turn (JobChange::PhotoTurn) comes as it starts or is passed
// over; N only grows. Photos start in page order, up to kPhotosInFlight at
// once and as fast as the program's HostPace lets each host go; photo N is
// always saved as N.jpg, whichever ends first. After 5 photos in a row
// failed, counted in the order they end and reset by a saved photo, each
// photo started gets one try.
class AlbumJob {
public:
  using State = JobState;

  // What the job's owner hears; observers are told first.
  struct Hooks {
    std::function<void()> leftFetching;  // the job will fetch nothing more
    std::function<void()> done;          // the job reached Done by itself
  };

  // A waiting job for an album page that passed the checks; `folder` is its
  // album folder (GBK), `id` its number for observers. `host`, `pace` and
  // `observer` must outlive the job.
  AlbumJob(int id, AlbumPage page, std::string folder, AlbumJobHost& host, HostPace& pace,
           JobObserver& observer, Hooks hooks);
  // Stops every call under way; photos in flight leave no temporary file.
  ~AlbumJob();
  AlbumJob(const AlbumJob&) = delete;
  AlbumJob& operator=(const AlbumJob&) = delete;

  // Waiting → Preparing, and on as far as the steps go at once.
  void Start();
  // Any state → Done; no hook runs.
  void Cancel();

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
  void StartPhoto(int number, std::string host);
  void StartTry(Flight& flight);
  void TryEnded(int number, const http::FetchOutcome& outcome);
  void StopHost(const std::string& host);
  void PhotoEnded(int number, const DownloadResult& download);
  void RemindAfterPause();
  void Retire(std::unique_ptr<PhotoDownload> download);
  void ReportProgress() const;
  void End();
  void Report(std::string message, int style, bool thenShowFolder);
  void Publish(JobChange change) const;
  void ShowFolder();
  void Finish();

  // Photos fetched at the same time by one job, whatever their hosts: no
  // more temporary files than this stream at once.
  static constexpr std::size_t kPhotosInFlight = 4;

  int id_;
  AlbumPage page_;
  std::string folder_;
  AlbumJobHost& host_;
  HostPace& pace_;
  JobObserver& observer_;
  Hooks hooks_;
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
  int nextPhoto_ = 1;
  int photoTurn_ = 0;  // the last photo whose turn came
  std::string outcome_;
  bool outcomeBoxOpen_ = false;
  int photosToFetch_ = -1;  // photos not on disk as fetching began; -1 before
  int failuresInARow_ = 0;
  std::map<int, Flight> inFlight_;
  // Pumps again when a host's pause ends.
  platform::PendingCall afterPause_;
  // Ended downloads, kept until their last callback has returned.
  std::vector<std::unique_ptr<PhotoDownload>> ended_;
  platform::PendingCall reap_;
};
