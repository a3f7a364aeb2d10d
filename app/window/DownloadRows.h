#pragma once

#include <map>
#include <string>

#include "app/job/AlbumQueue.h"
#include "app/job/JobSnapshot.h"
#include "platform/DownloadList.h"
#include "platform/MainLoop.h"

// The downloads list's side of the album jobs: one row per job of the run,
// kept up to date from the snapshots the jobs publish, and the row's buttons
// turned into the queue's actions. A new job shows the list. A folder that
// no file manager shows has its path copied to the clipboard, and the row
// says so. Main loop only.
class DownloadRows : public JobObserver {
public:
  // The actions a row offers, as DownloadList hands them back.
  enum Action { kStop = 1, kContinue, kRetryFailed, kOpenFolder, kRemove, kSaveListed };

  // `list` and `queue` must outlive the rows.
  DownloadRows(platform::DownloadList& list, AlbumQueue& queue);

  void JobChanged(const JobSnapshot& job, JobChange change) override;

  // Runs a row's action as its button does.
  void Act(int id, int action);

private:
  void Show(const JobSnapshot& job);
  void OpenFolder(int id);

  platform::DownloadList& list_;
  AlbumQueue& queue_;
  std::map<int, JobSnapshot> jobs_;
  // A line a row shows below its details, such as where a folder's path went.
  std::map<int, std::string> notes_;
  platform::PendingCall folderRequest_;
};

// The row's texts for a job (GBK), as the list shows them.
platform::DownloadRow RowOf(const JobSnapshot& job, const std::string& note);
