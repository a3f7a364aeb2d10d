/*
 * Keeps one row of the download list in step with each job and turns the row's buttons into calls
 * on the queue. JobChanged() stores the newest snapshot under the job's id, then draws the row at
 * once or leaves it to a shared timer. A row is always built afresh from that snapshot and the
 * job's note, which tells of a folder that could not be shown.
 */
#include "app/window/DownloadRows.h"

#include <utility>

#include "app/job/JobReport.h"
#include "app/page/AlbumClick.h"
#include "app/window/FolderOpener.h"
#include "app/window/JobWords.h"
#include "platform/Clipboard.h"
#include "platform/Files.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

bool Preparing(const JobSnapshot& job) {
  return job.state == JobState::Preparing || job.state == JobState::SharingCookies;
}

// An ending or done job counts as over only once its outcome text is there; until then its row
// gets no closing details.
bool Over(const JobSnapshot& job) {
  return (job.state == JobState::Ending || job.state == JobState::Done) && !job.outcome.empty();
}

// A job awaiting an answer or its turn returns early with its own buttons, so neither offers the
// folder.
std::vector<platform::DownloadRow::Action> ActionsOf(const JobSnapshot& job) {
  using Action = platform::DownloadRow::Action;
  std::vector<Action> actions;
  if (job.state == JobState::AwaitingAnswer) {
    actions.push_back({DownloadRows::kSaveListed, SaveListedLabel(job.photoCount)});
    actions.push_back({DownloadRows::kRemove, "不保存"_gbk});
    return actions;
  }
  if (job.state == JobState::Waiting) {
    actions.push_back({DownloadRows::kRemove, "移出队列"_gbk});
    return actions;
  }
  // While a job prepares, the stop button goes as soon as the stop is recorded; a fetching job
  // keeps it regardless.
  if ((Preparing(job) && !job.result.stopped) || job.state == JobState::Fetching) {
    actions.push_back({DownloadRows::kStop, "停止"_gbk});
  }
  if (job.CanContinue()) actions.push_back({DownloadRows::kContinue, "继续"_gbk});
  if (job.CanRetryFailed()) actions.push_back({DownloadRows::kRetryFailed, "重试失败的照片"_gbk});
  if (!(Over(job) && job.end == JobEnd::FolderProblem)) {
    actions.push_back({DownloadRows::kOpenFolder, "打开目录"_gbk});
  }
  return actions;
}

std::string DetailsOf(const JobSnapshot& job, const std::string& note) {
  std::string details;
  if (job.state == JobState::Fetching) details = JobWaitWords(job);
  if (Over(job))
    details = job.end == JobEnd::FolderProblem ? job.outcome : FailureLines(job.result);
  // The note comes last on a line of its own, or stands alone when there are no other details.
  if (!note.empty()) details = details.empty() ? note : JoinTexts(details, "\n", note);
  return details;
}

}  // namespace

platform::DownloadRow RowOf(const JobSnapshot& job, const std::string& note) {
  platform::DownloadRow row;
  row.name = job.albumName;
  row.folder = job.folder;
  row.folderLabel = JoinTexts("相册目录: "_gbk, job.folder);
  row.state = JobStateWord(job);
  row.count = JoinTexts(std::to_string(job.PhotosOnDisk()), "/", job.countText);
  // With no total there is nothing to divide by, so the bar is full for a job that is over and
  // empty otherwise. Example: 3 photos of 12 give 0.25.
  row.fraction = job.progressOf > 0 ? static_cast<double>(job.PhotosOnDisk()) / job.progressOf
                                    : (Over(job) ? 1.0 : 0.0);
  row.details = DetailsOf(job, note);
  row.actions = ActionsOf(job);
  row.accessibleName = JoinTexts(job.albumName, ",", row.state, ",", row.count);
  return row;
}

DownloadRows::DownloadRows(platform::DownloadList& list, AlbumQueue& queue)
    : list_(list), queue_(queue) {
  list_.onAction = [this](int id, int action) { Act(id, action); };
  list_.onFolder = [this](int id) { OpenFolder(id); };
}

void DownloadRows::JobChanged(const JobSnapshot& job, JobChange change) {
  if (change == JobChange::Removed) {
    jobs_.erase(job.id);
    notes_.erase(job.id);
    unshown_.erase(job.id);
    list_.RemoveRow(job.id);
    return;
  }
  // Closing the window cancels every job: their rows go with it.
  if (change == JobChange::Cancelled) return;
  // Asked before the snapshot is stored, since storing it creates the entry.
  const bool added = jobs_.find(job.id) == jobs_.end();
  jobs_[job.id] = job;
  const bool everyPhoto =
      change == JobChange::PhotoTurn || change == JobChange::Progress || change == JobChange::Waits;
  // Changes that can come with every photo wait for the timer, but a job's first one is drawn at
  // once, so that its row exists before the list is shown.
  if (everyPhoto && !added) {
    ShowLater(job.id);
    return;
  }
  Show(job);
  if (added) list_.Show();
}

void DownloadRows::ShowLater(int id) {
  unshown_.insert(id);
  // A running timer is left alone: later changes only add their ids, so a steady stream of them
  // cannot keep putting the redraw off.
  if (redraw_.Pending()) return;
  redraw_ = platform::StartTimer(kRedrawMs, [this] {
    // Show() erases from unshown_, so the loop walks a set of its own.
    const std::set<int> ids = std::move(unshown_);
    unshown_.clear();
    for (const int unshown : ids) {
      const auto job = jobs_.find(unshown);
      if (job != jobs_.end()) Show(job->second);
    }
  });
}

void DownloadRows::Show(const JobSnapshot& job) {
  // This drawing covers what the timer still owed the row.
  unshown_.erase(job.id);
  const auto note = notes_.find(job.id);
  list_.SetRow(job.id, RowOf(job, note == notes_.end() ? std::string() : note->second));
}

void DownloadRows::Act(int id, int action) {
  switch (action) {
    case kStop:
      queue_.Stop(id);
      break;
    case kContinue:
      // Dropped before the queue is called, so that a row drawn from then on no longer carries the
      // old note.
      notes_.erase(id);
      queue_.Continue(id);
      break;
    case kRetryFailed:
      notes_.erase(id);
      queue_.RetryFailed(id);
      break;
    case kOpenFolder:
      OpenFolder(id);
      break;
    case kRemove:
      queue_.Remove(id);
      break;
    case kSaveListed:
      queue_.SaveListed(id);
      break;
    default:
      break;
  }
}

void DownloadRows::OpenFolder(int id) {
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return;
  // A copy, because the answer may come after the job's snapshot has been replaced or erased.
  const std::string folder = found->second.folder;
  folderRequest_ = OpenFolderAndSelect(
      JoinTexts(folder, platform::kPathSeparatorText), [this, id, folder](bool shown) {
        if (shown) return;
        // No file manager answered: the path goes where the user can paste it.
        platform::CopyToClipboard(folder);
        notes_[id] = "没有文件管理器显示目录,路径已复制到剪贴板"_gbk;
        const auto job = jobs_.find(id);
        if (job != jobs_.end()) Show(job->second);
      });
}
