#pragma once

#include <map>
#include <set>
#include <string>

#include "app/job/AlbumQueue.h"
#include "app/job/JobSnapshot.h"
#include "platform/DownloadList.h"
#include "platform/MainLoop.h"

// The downloads list's side of the album jobs: one row per job of the run,
// kept up to date from the snapshots the jobs publish, and the row's buttons
// turned into the queue's actions. A new job shows the list. A folder that
// no file manager shows has its path copied to the clipboard, and the row
// says so. A job's progress, which changes at every photo, is drawn at most
// once per kRedrawMs with the job's latest snapshot; every other change is
// drawn at once. Main loop only.
class DownloadRows : public JobObserver {
public:
  // The actions a row offers, as DownloadList hands them back.
  enum Action { kStop = 1, kContinue, kRetryFailed, kOpenFolder, kRemove, kSaveListed };

  // A twentieth of a second: the eye follows no count that changes faster.
  static constexpr int kRedrawMs = 50;

  // `list` and `queue` must outlive the rows.
  DownloadRows(platform::DownloadList& list, AlbumQueue& queue);

  void JobChanged(const JobSnapshot& job, JobChange change) override;

  // Runs a row's action as its button does.
  void Act(int id, int action);

private:
  void Show(const JobSnapshot& job);
  void ShowLater(int id);
  void OpenFolder(int id);

  platform::DownloadList& list_;
  AlbumQueue& queue_;
  std::map<int, JobSnapshot> jobs_;
  // A line a row shows below its details, such as where a folder's path went.
  std::map<int, std::string> notes_;
  // Jobs whose latest snapshot their row does not show yet, and the timer
  // that draws them.
  std::set<int> unshown_;
  platform::PendingCall redraw_;
  platform::PendingCall folderRequest_;
};

// The row's texts for a job (GBK), as the list shows them.
platform::DownloadRow RowOf(const JobSnapshot& job, const std::string& note);
