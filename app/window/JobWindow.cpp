#include "app/window/JobWindow.h"

#include <cstdio>
#include <cstdlib>

#include "app/job/JobReport.h"
#include "app/window/AddressBar.h"
#include "app/window/FolderOpener.h"
#include "app/window/JobAnnouncement.h"
#include "app/window/MainForm.h"
#include "platform/GbkLiteral.h"
#include "platform/LauncherEntry.h"
#include "platform/MessageBox.h"
#include "text/Text.h"

platform::PendingCall JobWindow::ReadBodyMarkup(std::function<void(std::string)> done) {
  return BrowserView.ReadBodyMarkup(std::move(done));
}

std::string JobWindow::PageAddress() const { return BrowserView.CurrentAddress(); }

platform::PendingCall JobWindow::CountMarkedTexts(std::string_view sectionLeft,
                                                  std::string_view sectionRight,
                                                  std::string_view itemLeft,
                                                  std::string_view itemRight,
                                                  std::function<void(int)> done) {
  return BrowserView.CountMarkedTexts(sectionLeft, sectionRight, itemLeft, itemRight,
                                      std::move(done));
}

void JobWindow::ScrollToEnd() { BrowserView.ScrollToEnd(); }

int JobWindow::PageLoadsStarted() const { return BrowserView.LoadsStarted(); }

bool JobWindow::AutoScrollTicked() const { return AutoScrollCheck.CheckState() == 1; }

platform::PendingCall JobWindow::ShowMessageBox(std::string_view gbkText, int style,
                                                std::function<void()> closed) {
  return platform::ShowMessageBox(gbkText, style, std::move(closed));
}

bool JobWindow::AutoDownloadTicked() const { return AutoDownloadCheck.CheckState() == 1; }

bool JobWindow::OpenFolderTicked() const { return OpenFolderCheck.CheckState() == 1; }

platform::PendingCall JobWindow::CookiesFor(std::string_view address,
                                            std::function<void(std::vector<std::string>)> done) {
  return BrowserView.CookiesFor(address, std::move(done));
}

platform::PendingCall JobWindow::OpenFolder(std::string_view gbkPath,
                                            std::function<void(bool)> done) {
  return OpenFolderAndSelect(gbkPath, std::move(done));
}

void JobWindow::AnnounceJobEnd(std::string_view albumName, int photosFetched,
                               std::string_view outcome) {
  ::AnnounceJobEnd(albumName, photosFetched, outcome);
}

void JobWindow::ShowStatus(std::string_view message) { SetStatus(message); }

void JobWindow::JobChanged(const JobSnapshot& job, JobChange change) {
  switch (change) {
    case JobChange::State:
      if (job.state == JobState::Preparing) fetchingJob_ = job.id;
      if (job.state == JobState::Ending) {
        if (fetchingJob_ == job.id) fetchingJob_ = 0;
        progress_.Idle();
      }
      break;
    case JobChange::Squared:
      if (!job.updateWords.empty()) SetStatus(job.updateWords);
      break;
    case JobChange::PhotoTurn:
      SetStatus(JoinTexts("正在下载"_gbk, std::to_string(job.photoTurn), "/", job.countText));
      break;
    case JobChange::Progress:
      progress_.Report(job.PhotosEnded(), job.photosToFetch);
      break;
    case JobChange::Outcome:
      // Still the job that fetched last: the status line is its own.
      if (!job.outcomeBoxOpen) SetStatus(OneLine(job.outcome));
      break;
    case JobChange::OutcomeBoxClosed:
      // A later job's progress may own the status line by now.
      if (fetchingJob_ == 0) SetStatus(OneLine(job.outcome));
      break;
    case JobChange::Cancelled:
      if (fetchingJob_ == job.id) fetchingJob_ = 0;
      if (job.state == JobState::Fetching) progress_.Idle();
      break;
  }
}

void JobWindow::WaitingJobsChanged(int count) { progress_.SetWaitingJobs(count); }

ProgramJobs::ProgramJobs()
    : progress(StatusBar, platform::UpdateLauncherEntry), window(progress), queue(window, pace) {
  queue.AddObserver(window);
}

ProgramJobs::~ProgramJobs() {
  queue.Close();
  if (platform::ThreadChecksOn() && pace.PhotosInFlight() != 0) {
    std::fputs("the album jobs outlived the host pace they use\n", stderr);
    std::abort();
  }
}

ProgramJobs& TheProgramJobs() {
  static ProgramJobs jobs;
  return jobs;
}

JobProgress& ProgramJobProgress() { return TheProgramJobs().progress; }

void OnParseClicked() { TheProgramJobs().queue.Click(); }

void CloseAlbumJobs() { TheProgramJobs().queue.Close(); }

bool AlbumJobsIdle() { return TheProgramJobs().queue.Idle(); }
