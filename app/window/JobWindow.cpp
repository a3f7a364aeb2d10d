/*
 * Connects the album jobs to the main window's controls: jobs read their settings and cookies
 * through it, and each published change becomes a status line, stop button or progress update. The
 * status line follows fetchingJob_ while a job runs and endShownBy_ after its end. ProgramJobs
 * builds the shared objects and wires them together, and the free functions at the end reach them
 * through TheProgramJobs.
 */
#include "app/window/JobWindow.h"

#include <cstdio>
#include <cstdlib>

#include "app/job/JobReport.h"
#include "app/window/AddressBar.h"
#include "app/window/EndBox.h"
#include "app/window/FolderOpener.h"
#include "app/window/JobAnnouncement.h"
#include "app/window/JobWords.h"
#include "app/window/MainForm.h"
#include "platform/GbkLiteral.h"
#include "platform/LauncherEntry.h"
#include "text/Text.h"

platform::WebView& JobWindow::View() { return BrowserView; }

const platform::WebView& JobWindow::View() const { return BrowserView; }

bool JobWindow::AutoScrollTicked() const { return AutoScrollCheck.CheckState() == 1; }

bool JobWindow::AutoDownloadTicked() const { return AutoDownloadCheck.CheckState() == 1; }

bool JobWindow::OpenFolderTicked() const { return OpenFolderCheck.CheckState() == 1; }

platform::PendingCall JobWindow::CookiesFor(std::string_view address,
                                            std::function<void(std::vector<std::string>)> done) {
  return BrowserView.CookiesFor(address, std::move(done));
}

platform::PendingCall JobWindow::OpenFolders(const std::vector<std::string>& gbkPaths,
                                             std::function<void(bool)> done) {
  return OpenFoldersAndSelect(gbkPaths, std::move(done));
}

void JobWindow::ShowEndBox(std::string_view gbkText, int style) { ShowJobEndBox(gbkText, style); }

// The leading :: picks the free function; without it this method would call itself without end.
void JobWindow::AnnounceJobEnd(std::string_view albumName, int photosFetched,
                               std::string_view outcome, std::string_view folder) {
  ::AnnounceJobEnd(albumName, photosFetched, outcome, folder);
}

void JobWindow::ShowStatus(std::string_view message) { SetStatus(message); }

void JobWindow::ShowJobStatus(const std::string& text) {
  if (text == jobStatus_) return;
  jobStatus_ = text;
  SetStatus(text);
}

void JobWindow::JobChanged(const JobSnapshot& job, JobChange change) {
  // Stopping counts as fetching, so the saved count keeps being shown until the job ends.
  const bool fetching = job.state == JobState::Fetching || job.state == JobState::Stopping;
  switch (change) {
    case JobChange::State:
      if (job.state == JobState::Preparing) {
        fetchingJob_ = job.id;
        // Forgetting the last job's text lets this one's first text through even when both are
        // equal; otherwise ShowJobStatus would drop it and leave the older message standing.
        jobStatus_.clear();
        StatusBar.ShowActionButton("停止"_gbk);
      }
      if (job.state == JobState::Ending) {
        if (fetchingJob_ == job.id) fetchingJob_ = 0;
        StatusBar.HideActionButton();
        progress_.Idle();
      }
      if (fetchingJob_ == job.id && fetching) ShowJobStatus(JobStatusText(job));
      break;
    case JobChange::Squared:
      if (!job.updateWords.empty()) SetStatus(job.updateWords);
      break;
    case JobChange::PhotoTurn:
    case JobChange::Waits:
      if (fetchingJob_ == job.id && fetching) ShowJobStatus(JobStatusText(job));
      break;
    case JobChange::Progress:
      progress_.Report(job.PhotosOnDisk(), job.progressOf);
      if (fetchingJob_ == job.id && fetching) ShowJobStatus(JobStatusText(job));
      break;
    case JobChange::Outcome:
      // Still the job that fetched last: the status line is its own.
      endShown_ = OneLine(job.outcome);
      endShownBy_ = job.id;
      SetStatus(endShown_);
      break;
    case JobChange::FolderAnswered:
      // The folder could not be shown: the status line says where it is, as
      // long as it still tells this job's end.
      if (fetchingJob_ == 0 && endShownBy_ == job.id &&
          StatusBar.StatusText() == StatusLineText(endShown_)) {
        endShown_ = OneLine(job.outcome);
        SetStatus(endShown_);
      }
      break;
    case JobChange::Cancelled:
      // A cancel is handled apart from Ending, so the id and the stop button are cleared here too,
      // but only for the job that holds them.
      if (fetchingJob_ == job.id) {
        fetchingJob_ = 0;
        StatusBar.HideActionButton();
      }
      // A job cancelled while it waits in the queue must not hide the progress of the one that is
      // running.
      if (fetching) progress_.Idle();
      break;
    case JobChange::Removed:
      break;
  }
}

void JobWindow::WaitingJobsChanged(int count) { progress_.SetWaitingJobs(count); }

// Each member takes references to ones declared before it in ProgramJobs, and C++ builds members
// in declaration order, so reordering those fields would pass objects not built yet.
ProgramJobs::ProgramJobs()
    : progress(StatusBar, platform::UpdateLauncherEntry),
      window(progress),
      queue(window, pace),
      rows(DownloadsList, queue),
      member(queue, pace) {
  // MemberWindow has already added itself as an observer in its constructor, so it is registered
  // ahead of these two.
  queue.AddObserver(window);
  queue.AddObserver(rows);
  // The running album stops from the status row's button, and by Esc where
  // the status row or the list has the focus.
  StatusBar.onAction = [this] { queue.StopRunning(); };
  StatusBar.onEscape = [this] { queue.StopRunning(); };
  DownloadsList.onEscape = [this] { queue.StopRunning(); };
}

ProgramJobs::~ProgramJobs() {
  member.Close();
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

void OnSaveAllClicked() { TheProgramJobs().member.Click(); }

void OfferToGoOnWithMemberRun() { TheProgramJobs().member.OfferToGoOn(); }

// ~ProgramJobs makes the same two Close calls again at exit, so both have to bear being repeated.
void CloseAlbumJobs() {
  TheProgramJobs().member.Close();
  TheProgramJobs().queue.Close();
  CloseJobEndBox();
}

bool AlbumJobsIdle() { return TheProgramJobs().queue.Idle() && !JobEndBoxOpen(); }
