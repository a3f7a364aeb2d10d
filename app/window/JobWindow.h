#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/job/AlbumJobHost.h"
#include "app/job/AlbumQueue.h"
#include "app/job/HostPace.h"
#include "app/job/JobSnapshot.h"
#include "app/window/DownloadRows.h"
#include "app/window/JobProgress.h"
#include "app/window/MemberWindow.h"
#include "app/window/WebViewPage.h"

// The main window's side of the album jobs: what a click and a job get from
// around them, over MainForm's controls, and every job's change shown as the
// user sees it: the status line with its 停止 button while a job runs, the
// progress bar and the task-bar entry.
class JobWindow : public WebViewPage<AlbumJobHost>, public JobObserver {
public:
  explicit JobWindow(JobProgress& progress) : progress_(progress) {}

  platform::WebView& View() override;
  const platform::WebView& View() const override;
  bool AutoScrollTicked() const override;
  bool AutoDownloadTicked() const override;
  bool OpenFolderTicked() const override;
  platform::PendingCall CookiesFor(std::string_view address,
                                   std::function<void(std::vector<std::string>)> done) override;
  platform::PendingCall OpenFolders(const std::vector<std::string>& gbkPaths,
                                    std::function<void(bool)> done) override;
  void ShowEndBox(std::string_view gbkText, int style) override;
  void AnnounceJobEnd(std::string_view albumName, int photosFetched, std::string_view outcome,
                      std::string_view folder) override;
  void ShowStatus(std::string_view message) override;

  void JobChanged(const JobSnapshot& job, JobChange change) override;
  void WaitingJobsChanged(int count) override;

private:
  void ShowJobStatus(const std::string& text);

  JobProgress& progress_;
  // The job between its start and its Ending, whose progress owns the
  // status line; 0 when none.
  int fetchingJob_ = 0;
  // What the fetching job last showed, so that each change is shown (and
  // heard by a screen reader) once.
  std::string jobStatus_;
  // The last end shown on the status line, of job `endShownBy`.
  std::string endShown_;
  int endShownBy_ = 0;
};

// The program-wide objects of the album jobs, which end in this order: a run
// over a member's albums first, since it queues jobs; the list's rows; the
// queue's jobs, since they use the pace and report to the window; then the
// window, the progress, the pace. The destructor ends the run and closes the
// queue before any member ends, whatever their order, and then checks (in
// builds with thread checks) that no photo is left in flight in the pace.
struct ProgramJobs {
  ProgramJobs();
  ~ProgramJobs();
  ProgramJobs(const ProgramJobs&) = delete;
  ProgramJobs& operator=(const ProgramJobs&) = delete;

  HostPace pace;
  JobProgress progress;
  JobWindow window;
  AlbumQueue queue;
  DownloadRows rows;
  // A run over a member's albums, which queues its jobs: it ends first.
  MemberWindow member;
};

// The program's, made on first use and ended at exit.
ProgramJobs& TheProgramJobs();
