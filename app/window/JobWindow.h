#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/job/AlbumJobHost.h"
#include "app/job/AlbumQueue.h"
#include "app/job/HostPace.h"
#include "app/job/JobSnapshot.h"
#include "app/window/JobProgress.h"

// The main window's side of the album jobs: what a click and a job get from
// around them, over MainForm's controls, and every job's change shown as the
// user sees it: the status line, the progress bar and the task-bar entry.
class JobWindow : public AlbumJobHost, public JobObserver {
public:
  explicit JobWindow(JobProgress& progress) : progress_(progress) {}

  platform::PendingCall ReadBodyMarkup(std::function<void(std::string)> done) override;
  std::string PageAddress() const override;
  platform::PendingCall CountMarkedTexts(std::string_view sectionLeft,
                                         std::string_view sectionRight, std::string_view itemLeft,
                                         std::string_view itemRight,
                                         std::function<void(int)> done) override;
  void ScrollToEnd() override;
  int PageLoadsStarted() const override;
  bool AutoScrollTicked() const override;
  platform::PendingCall ShowMessageBox(std::string_view gbkText, int style,
                                       std::function<void()> closed) override;
  bool AutoDownloadTicked() const override;
  bool OpenFolderTicked() const override;
  platform::PendingCall CookiesFor(std::string_view address,
                                   std::function<void(std::vector<std::string>)> done) override;
  platform::PendingCall OpenFolder(std::string_view gbkPath,
                                   std::function<void(bool)> done) override;
  void AnnounceJobEnd(std::string_view albumName, int photosFetched,
                      std::string_view outcome) override;
  void ShowStatus(std::string_view message) override;

  void JobChanged(const JobSnapshot& job, JobChange change) override;
  void WaitingJobsChanged(int count) override;

private:
  JobProgress& progress_;
  // The job between its start and its Ending, whose progress owns the
  // status line; 0 when none.
  int fetchingJob_ = 0;
};

// The program-wide objects of the album jobs, which end in this order: the
// queue's jobs first, since they use the pace and report to the window, then
// the window, the progress, the pace. The destructor closes the queue before
// any member ends, whatever their order, and then checks (in builds with
// thread checks) that no photo is left in flight in the pace.
struct ProgramJobs {
  ProgramJobs();
  ~ProgramJobs();
  ProgramJobs(const ProgramJobs&) = delete;
  ProgramJobs& operator=(const ProgramJobs&) = delete;

  HostPace pace;
  JobProgress progress;
  JobWindow window;
  AlbumQueue queue;
};

// The program's, made on first use and ended at exit.
ProgramJobs& TheProgramJobs();
