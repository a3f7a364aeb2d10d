#include "app/job/AlbumQueue.h"

#include <algorithm>
#include <utility>

#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

// A click is answered at once, before its read and cut, which take a moment
// on a big page. The text goes on the line even while a job's progress owns
// it: the job's next step takes the line back.
const std::string kReadingPage = "正在读取页面"_gbk;

}  // namespace

void AlbumQueue::Relay::JobChanged(const JobSnapshot& job, JobChange change) {
  for (JobObserver* observer : observers) observer->JobChanged(job, change);
}

void AlbumQueue::Relay::WaitingJobsChanged(int count) {
  for (JobObserver* observer : observers) observer->WaitingJobsChanged(count);
}

AlbumQueue::AlbumQueue(AlbumJobHost& host, HostPace& pace) : host_(host), pace_(pace) {}

AlbumQueue::~AlbumQueue() { Close(); }

void AlbumQueue::AddObserver(JobObserver& observer) { relay_.observers.push_back(&observer); }

void AlbumQueue::ReapSoon() {
  if (reap_.Pending()) return;
  reap_ = platform::StartTimer(
      0, [this] { std::erase_if(clicks_, [](const auto& click) { return click->Over(); }); });
}

AlbumJob* AlbumQueue::Find(int id) const {
  const auto found =
      std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& job) { return job->Id() == id; });
  return found == jobs_.end() ? nullptr : found->get();
}

void AlbumQueue::JobLeftFetching() {
  running_ = nullptr;
  StartNextJob();
  ShowFoldersIfQueueEnded();
}

void AlbumQueue::ShowFolderAtQueueEnd(int id, const std::string& folder) {
  foldersToShow_.emplace_back(id, folder);
}

void AlbumQueue::ShowFoldersIfQueueEnded() {
  if (running_ || !waiting_.empty() || foldersToShow_.empty() || folderRequest_.Pending()) return;
  auto shown = std::exchange(foldersToShow_, {});
  std::vector<std::string> paths;
  paths.reserve(shown.size());
  for (const auto& [id, folder] : shown) paths.push_back(folder);
  folderRequest_ = host_.OpenFolders(paths, [this, shown](bool accepted) {
    for (const auto& [id, folder] : shown) {
      if (AlbumJob* job = Find(id)) job->FolderAnswered(accepted);
    }
    // Albums that ended while the request was out.
    ShowFoldersIfQueueEnded();
  });
}

void AlbumQueue::TellWaitingJobs() { relay_.WaitingJobsChanged(static_cast<int>(waiting_.size())); }

void AlbumQueue::StartNextJob() {
  if (running_ || waiting_.empty()) return;
  running_ = waiting_.front();
  waiting_.pop_front();
  TellWaitingJobs();
  running_->Start();
}

// Says so when the album of `folder` has a job that runs or waits.
bool AlbumQueue::AlbumHasJob(const std::string& folder) {
  if (running_ && running_->Folder() == folder) {
    host_.ShowStatus("这个相册正在下载"_gbk);
    return true;
  }
  const bool waiting = std::any_of(waiting_.begin(), waiting_.end(),
                                   [&folder](const auto* job) { return job->Folder() == folder; });
  if (waiting) host_.ShowStatus("这个相册已在队列中"_gbk);
  return waiting;
}

void AlbumQueue::AddJob(AlbumPage page, std::string folder, bool awaitAnswer) {
  // The album's earlier job of this run, over by now or still awaiting an
  // answer, gives way to the new one: one job per album.
  const auto earlier = std::find_if(jobs_.begin(), jobs_.end(), [&folder](const auto& job) {
    return job->Folder() == folder && (job->CurrentState() == AlbumJob::State::Done ||
                                       job->CurrentState() == AlbumJob::State::AwaitingAnswer);
  });
  if (earlier != jobs_.end()) {
    relay_.JobChanged((*earlier)->Snapshot(), JobChange::Removed);
    jobs_.erase(earlier);
  }
  const std::size_t ahead = waiting_.size() + (running_ ? 1 : 0);
  const int id = ++jobsMade_;
  jobs_.push_back(std::make_unique<AlbumJob>(
      id, std::move(page), std::move(folder), host_, pace_, relay_,
      AlbumJob::Hooks{[this, id](const std::string& shown) { ShowFolderAtQueueEnd(id, shown); },
                      [this] { JobLeftFetching(); }, [] {}}));
  if (awaitAnswer) {
    jobs_.back()->AwaitAnswer();
    return;
  }
  relay_.JobChanged(jobs_.back()->Snapshot(), JobChange::State);
  waiting_.push_back(jobs_.back().get());
  if (ahead > 0) {
    host_.ShowStatus(JoinTexts("已加入下载队列,前面还有"_gbk, std::to_string(ahead), "个相册"_gbk));
  }
  TellWaitingJobs();
  StartNextJob();
}

void AlbumQueue::ShowClickStatus(std::string_view message) {
  clickStatus_ = message;
  // The running job's progress owns the status line.
  if (!JobFetching()) host_.ShowStatus(message);
}

void AlbumQueue::Click() {
  const bool reading = std::any_of(clicks_.begin(), clicks_.end(),
                                   [](const auto& click) { return click->Reading(); });
  if (reading) {
    // Answered with where the click under way stands.
    host_.ShowStatus(clickStatus_);
    return;
  }
  clickStatus_ = kReadingPage;
  host_.ShowStatus(kReadingPage);
  clicks_.push_back(std::make_unique<AlbumClick>(
      host_, AlbumClick::Hooks{[this](const std::string& folder) { return AlbumHasJob(folder); },
                               [this](AlbumPage page, std::string folder) {
                                 AddJob(std::move(page), std::move(folder));
                                 ReapSoon();
                               },
                               [this](std::string_view message) { ShowClickStatus(message); },
                               nullptr, nullptr}));
}

void AlbumQueue::CheckPage(
    PageHost& page, std::function<void(int jobId, std::optional<AlbumClick::Refusal>)> checked) {
  auto done = std::make_shared<decltype(checked)>(std::move(checked));
  // The check before, over or given up, is never on the stack here: checks
  // start from a completion of their own.
  pageCheck_ = std::make_unique<AlbumClick>(
      page, AlbumClick::Hooks{[this, done](const std::string& folder) {
                                const int job = JobOf(folder);
                                if (job == 0) return false;
                                (*done)(job, std::nullopt);
                                return true;
                              },
                              [this, done](AlbumPage found, std::string folder) {
                                AddJob(std::move(found), std::move(folder));
                                (*done)(jobsMade_, std::nullopt);
                              },
                              [](std::string_view) {},
                              [done](AlbumClick::Refusal refusal) { (*done)(0, refusal); },
                              [this, done](AlbumPage found, std::string folder) {
                                AddJob(std::move(found), std::move(folder), true);
                                (*done)(jobsMade_, AlbumClick::Refusal::ListedAtEnd);
                              }});
}

int AlbumQueue::JobOf(const std::string& folder) const {
  if (running_ && running_->Folder() == folder) return running_->Snapshot().id;
  for (const auto& job : waiting_) {
    if (job->Folder() == folder) return job->Snapshot().id;
  }
  return 0;
}

void AlbumQueue::Stop(int id) {
  if (running_ && running_->Id() == id) running_->Stop();
}

void AlbumQueue::StopRunning() {
  if (running_) running_->Stop();
}

void AlbumQueue::Requeue(AlbumJob& job) {
  // A job that already waits stays in its place: queued twice, it would be
  // started again once done, and outlive its removal in the second place.
  if (job.CurrentState() != AlbumJob::State::Waiting ||
      std::find(waiting_.begin(), waiting_.end(), &job) != waiting_.end()) {
    return;
  }
  waiting_.push_back(&job);
  TellWaitingJobs();
  StartNextJob();
}

void AlbumQueue::Continue(int id) {
  if (AlbumJob* job = Find(id)) {
    job->Continue();
    Requeue(*job);
  }
}

void AlbumQueue::RetryFailed(int id) {
  if (AlbumJob* job = Find(id)) {
    job->RetryFailed();
    Requeue(*job);
  }
}

void AlbumQueue::SaveListed(int id) {
  if (AlbumJob* job = Find(id)) {
    job->SaveListed();
    Requeue(*job);
  }
}

void AlbumQueue::Remove(int id) {
  const auto owned =
      std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& job) { return job->Id() == id; });
  if (owned == jobs_.end()) return;
  const auto queued = std::find(waiting_.begin(), waiting_.end(), owned->get());
  const bool wasWaiting = queued != waiting_.end();
  if (!wasWaiting && (*owned)->CurrentState() != AlbumJob::State::AwaitingAnswer) return;
  if (wasWaiting) waiting_.erase(queued);
  relay_.JobChanged((*owned)->Snapshot(), JobChange::Removed);
  jobs_.erase(owned);
  if (!wasWaiting) return;
  TellWaitingJobs();
  ShowFoldersIfQueueEnded();
}

void AlbumQueue::Close() {
  // Taken out first, so that an observer told of a cancel finds the queue
  // already empty rather than half cleared.
  auto clicks = std::move(clicks_);
  auto pageCheck = std::move(pageCheck_);
  auto jobs = std::move(jobs_);
  clicks_.clear();
  jobs_.clear();
  waiting_.clear();
  running_ = nullptr;
  foldersToShow_.clear();
  folderRequest_.Cancel();
  reap_.Cancel();
  clicks.clear();
  pageCheck.reset();
  jobs.clear();
}

bool AlbumQueue::Idle() const {
  return !running_ && waiting_.empty() && foldersToShow_.empty() && !folderRequest_.Pending() &&
         std::all_of(clicks_.begin(), clicks_.end(),
                     [](const auto& click) { return click->Over(); });
}
