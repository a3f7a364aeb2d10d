#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/AlbumJob.h"
#include "app/job/AlbumJobHost.h"
#include "app/job/HostPace.h"
#include "app/job/JobSnapshot.h"
#include "app/page/AlbumClick.h"
#include "app/page/AlbumPage.h"
#include "platform/MainLoop.h"

// The clicks on "解析相册" and the queue of album jobs they fill.
// A click is answered at once with "正在读取页面" on the status line, then reads
// the page the browser shows at that moment (auto-scrolling it first when
// "自动滚动到底部" is ticked) and checks it; an album that passes
// becomes a job. Jobs run one after another in click order, exactly one
// fetching at a time; a click on the album of a job that runs or waits adds
// nothing and says so. A click that arrives while another click still reads
// or scrolls the page is absorbed: the status line shows again where that
// click stands (its scroll progress, say), also while a job's progress owns
// the line. Every job's changes go to the
// observers. With "完成后打开目录" ticked, the folders of the albums that
// ended are shown once the queue has run dry, in one file-manager request,
// so that a queue of albums opens one window rather than one per album.
// Main loop only.
class AlbumQueue {
public:
  // `host` and `pace` must outlive the queue, and so must every observer.
  AlbumQueue(AlbumJobHost& host, HostPace& pace);
  // = Close().
  ~AlbumQueue();
  AlbumQueue(const AlbumQueue&) = delete;
  AlbumQueue& operator=(const AlbumQueue&) = delete;

  // Tells `observer` of every change of every job from now on.
  void AddObserver(JobObserver& observer);

  // A click on "解析相册".
  void Click();

  // Reads and checks the page `page` shows as a click would, without a box:
  // `checked` gets the job the album became (or already had) and no refusal;
  // for a page at its end that lists another number than it states, a job
  // that awaits the person's answer (SaveListed or Remove) and ListedAtEnd;
  // else 0 and why the page holds no album to save. `page` must outlive the
  // check; a second check drops the first.
  void CheckPage(PageHost& page,
                 std::function<void(int jobId, std::optional<AlbumClick::Refusal>)> checked);

  // Cancels every job and every call under way (reads, scrolls, boxes,
  // fetches, waits, folder requests); photos in flight leave no temporary
  // file. Observers hear each job's cancel.
  void Close();

  // True when no click is being handled, no job runs or waits and no
  // folder request is out; the end box is nobody's to wait for.
  [[nodiscard]] bool Idle() const;

  // True while a job is between its start and its Ending: it owns the
  // status line.
  [[nodiscard]] bool JobFetching() const { return running_ != nullptr; }

  // What the user can do to the jobs of the run, each named by its id and
  // doing nothing where it does not apply: stop the job that fetches (or
  // whichever does, for StopRunning), put a stopped or passed-over job back
  // in the queue for the photos its folder lacks, put a job back for
  // exactly its failed photos, queue a job that awaits an answer for the
  // photos its page listed when it was read, take a waiting job (or one
  // that awaits an answer) out of the queue.
  void Stop(int id);
  void StopRunning();
  void Continue(int id);
  void RetryFailed(int id);
  void SaveListed(int id);
  void Remove(int id);

private:
  // Passes every job's changes on to the observers.
  class Relay : public JobObserver {
  public:
    void JobChanged(const JobSnapshot& job, JobChange change) override;
    void WaitingJobsChanged(int count) override;
    std::vector<JobObserver*> observers;
  };

  AlbumJob* Find(int id) const;
  void Requeue(AlbumJob& job);
  void ReapSoon();
  void JobLeftFetching();
  void ShowFolderAtQueueEnd(int id, const std::string& folder);
  void ShowFoldersIfQueueEnded();
  void TellWaitingJobs();
  void StartNextJob();
  bool AlbumHasJob(const std::string& folder);
  [[nodiscard]] int JobOf(const std::string& folder) const;
  void AddJob(AlbumPage page, std::string folder, bool awaitAnswer = false);
  void ShowClickStatus(std::string_view message);

  AlbumJobHost& host_;
  HostPace& pace_;
  Relay relay_;
  int jobsMade_ = 0;
  std::vector<std::unique_ptr<AlbumClick>> clicks_;
  // The check of a page no one looks at, for a run over a member's albums.
  std::unique_ptr<AlbumClick> pageCheck_;
  // Every job of the run in click order, ended ones too, for 继续 and
  // 重试失败的照片; then the one that fetches and the waiting ones in order.
  std::vector<std::unique_ptr<AlbumJob>> jobs_;
  AlbumJob* running_ = nullptr;
  std::deque<AlbumJob*> waiting_;
  // Jobs that ended with "完成后打开目录" ticked since the queue last ran
  // dry, and their folders: shown together once it does.
  std::vector<std::pair<int, std::string>> foldersToShow_;
  platform::PendingCall folderRequest_;
  // Clicks that are over go on the next turn of the loop, once the callback
  // that ended them has returned.
  platform::PendingCall reap_;
  // What the click that reads or scrolls the page last said, so that a
  // click it absorbs is answered with where it stands.
  std::string clickStatus_;
};
