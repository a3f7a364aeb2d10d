#include "app/job/AlbumQueue.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/job/AlbumJob.h"
#include "app/job/JobProgress.h"
#include "app/page/AlbumClick.h"
#include "app/window/AddressBar.h"
#include "platform/GbkLiteral.h"
#include "platform/MainLoop.h"
#include "text/Text.h"

namespace {

struct Queue {
  std::vector<std::unique_ptr<AlbumClick>> clicks;
  // The job that fetches, then the waiting ones in click order.
  std::unique_ptr<AlbumJob> running;
  std::deque<std::unique_ptr<AlbumJob>> waiting;
  // Jobs past their photos: end box or folder request still open.
  std::vector<std::unique_ptr<AlbumJob>> ending;
  // Clicks and jobs that are over go on the next turn of the loop, once the
  // callback that ended them has returned.
  platform::PendingCall reap;
  // What the click that reads or scrolls the page last said, so that a
  // click it absorbs is answered with where it stands.
  std::string clickStatus;
};

// A click is answered at once, before its read and cut, which take a moment
// on a big page. The text goes on the line even while a job's progress owns
// it: the job's next photo takes the line back.
const std::string kReadingPage = "正在读取页面"_gbk;

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

void StartNextJob();

void Reap() {
  Queue& queue = TheQueue();
  std::erase_if(queue.clicks, [](const auto& click) { return click->Over(); });
  std::erase_if(queue.ending,
                [](const auto& job) { return job->CurrentState() == AlbumJob::State::Done; });
}

void ReapSoon() {
  Queue& queue = TheQueue();
  if (!queue.reap.Pending()) queue.reap = platform::StartTimer(0, Reap);
}

void JobLeftFetching() {
  Queue& queue = TheQueue();
  if (queue.running) queue.ending.push_back(std::move(queue.running));
  StartNextJob();
}

// The running job's progress owns the status line.
bool StatusFree() { return !TheQueue().running; }

void TellWaitingJobs() {
  ProgramJobProgress().SetWaitingJobs(static_cast<int>(TheQueue().waiting.size()));
}

void StartNextJob() {
  Queue& queue = TheQueue();
  if (queue.running || queue.waiting.empty()) return;
  queue.running = std::move(queue.waiting.front());
  queue.waiting.pop_front();
  TellWaitingJobs();
  queue.running->Start();
}

// Says so when the album of `folder` has a job that runs or waits.
bool AlbumHasJob(const std::string& folder) {
  const Queue& queue = TheQueue();
  if (queue.running && queue.running->Folder() == folder) {
    SetStatus("这个相册正在下载"_gbk);
    return true;
  }
  const bool waiting = std::any_of(queue.waiting.begin(), queue.waiting.end(),
                                   [&folder](const auto& job) { return job->Folder() == folder; });
  if (waiting) SetStatus("这个相册已在队列中"_gbk);
  return waiting;
}

void AddJob(AlbumPage page, std::string folder) {
  Queue& queue = TheQueue();
  const std::size_t ahead = queue.waiting.size() + (queue.running ? 1 : 0);
  queue.waiting.push_back(std::make_unique<AlbumJob>(
      std::move(page), std::move(folder), AlbumJob::Hooks{JobLeftFetching, ReapSoon, StatusFree}));
  if (ahead > 0) {
    SetStatus(JoinTexts("已加入下载队列,前面还有"_gbk, std::to_string(ahead), "个相册"_gbk));
  }
  TellWaitingJobs();
  StartNextJob();
}

void ShowClickStatus(std::string_view message) {
  TheQueue().clickStatus = message;
  if (StatusFree()) SetStatus(message);
}

}  // namespace

void OnParseClicked() {
  Queue& queue = TheQueue();
  Reap();
  const bool reading = std::any_of(queue.clicks.begin(), queue.clicks.end(),
                                   [](const auto& click) { return click->Reading(); });
  if (reading) {
    // Answered with where the click under way stands.
    SetStatus(queue.clickStatus);
    return;
  }
  queue.clickStatus = kReadingPage;
  SetStatus(kReadingPage);
  queue.clicks.push_back(
      std::make_unique<AlbumClick>(AlbumClick::Hooks{AlbumHasJob,
                                                     [](AlbumPage page, std::string folder) {
                                                       AddJob(std::move(page), std::move(folder));
                                                       ReapSoon();
                                                     },
                                                     ShowClickStatus}));
}

void CloseAlbumJobs() {
  Queue& queue = TheQueue();
  queue.clicks.clear();
  queue.waiting.clear();
  queue.running.reset();
  queue.ending.clear();
  queue.reap.Cancel();
}

bool AlbumJobsIdle() {
  const Queue& queue = TheQueue();
  return !queue.running && queue.waiting.empty() &&
         std::all_of(queue.clicks.begin(), queue.clicks.end(),
                     [](const auto& click) { return click->Over(); }) &&
         std::all_of(queue.ending.begin(), queue.ending.end(),
                     [](const auto& job) { return job->CurrentState() == AlbumJob::State::Done; });
}
