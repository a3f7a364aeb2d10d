#include "app/job/AlbumQueue.h"

#include <algorithm>
#include <utility>

#include "platform/GbkLiteral.h"
#include "text/Text.h"

void AlbumQueue::Relay::JobChanged(const JobSnapshot& job, JobChange change) {
  for (JobObserver* observer : observers) observer->JobChanged(job, change);
}

void AlbumQueue::Relay::WaitingJobsChanged(int count) {
  for (JobObserver* observer : observers) observer->WaitingJobsChanged(count);
}

AlbumQueue::AlbumQueue(AlbumJobHost& host, HostPace& pace) : host_(host), pace_(pace) {}

AlbumQueue::~AlbumQueue() { Close(); }

void AlbumQueue::AddObserver(JobObserver& observer) { relay_.observers.push_back(&observer); }

void AlbumQueue::Reap() {
  std::erase_if(clicks_, [](const auto& click) { return click->Over(); });
  std::erase_if(ending_,
                [](const auto& job) { return job->CurrentState() == AlbumJob::State::Done; });
}

void AlbumQueue::ReapSoon() {
  if (!reap_.Pending()) reap_ = platform::StartTimer(0, [this] { Reap(); });
}

void AlbumQueue::JobLeftFetching() {
  if (running_) ending_.push_back(std::move(running_));
  StartNextJob();
}

void AlbumQueue::TellWaitingJobs() { relay_.WaitingJobsChanged(static_cast<int>(waiting_.size())); }

void AlbumQueue::StartNextJob() {
  if (running_ || waiting_.empty()) return;
  running_ = std::move(waiting_.front());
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
                                   [&folder](const auto& job) { return job->Folder() == folder; });
  if (waiting) host_.ShowStatus("这个相册已在队列中"_gbk);
  return waiting;
}

void AlbumQueue::AddJob(AlbumPage page, std::string folder) {
  const std::size_t ahead = waiting_.size() + (running_ ? 1 : 0);
  waiting_.push_back(std::make_unique<AlbumJob>(
      ++jobsMade_, std::move(page), std::move(folder), host_, pace_, relay_,
      AlbumJob::Hooks{[this] { JobLeftFetching(); }, [this] { ReapSoon(); }}));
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
  Reap();
  const bool reading = std::any_of(clicks_.begin(), clicks_.end(),
                                   [](const auto& click) { return click->Reading(); });
  if (reading) {
    if (!JobFetching() && !clickStatus_.empty()) host_.ShowStatus(clickStatus_);
    return;
  }
  clickStatus_.clear();
  clicks_.push_back(std::make_unique<AlbumClick>(
      host_, AlbumClick::Hooks{[this](const std::string& folder) { return AlbumHasJob(folder); },
                               [this](AlbumPage page, std::string folder) {
                                 AddJob(std::move(page), std::move(folder));
                                 ReapSoon();
                               },
                               [this](std::string_view message) { ShowClickStatus(message); }}));
}

void AlbumQueue::Close() {
  // Taken out first, so that an observer told of a cancel finds the queue
  // already empty rather than half cleared.
  auto clicks = std::move(clicks_);
  auto waiting = std::move(waiting_);
  auto running = std::move(running_);
  auto ending = std::move(ending_);
  clicks_.clear();
  waiting_.clear();
  ending_.clear();
  reap_.Cancel();
  clicks.clear();
  waiting.clear();
  running.reset();
  ending.clear();
}

bool AlbumQueue::Idle() const {
  return !running_ && waiting_.empty() &&
         std::all_of(clicks_.begin(), clicks_.end(),
                     [](const auto& click) { return click->Over(); }) &&
         std::all_of(ending_.begin(), ending_.end(),
                     [](const auto& job) { return job->CurrentState() == AlbumJob::State::Done; });
}
