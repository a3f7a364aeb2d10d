// The album job and the queue through their state tables, without a display:
// a fake of the window (tests/job/FakeSurroundings.h) answers every call when
// the test says so and writes down what it saw; photos come from a loopback
// server. Each row: the state a job is in, the completion that arrives, the
// state it moves to and what the fake saw on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumLocation.h"
#include "app/album/AlbumRecord.h"
#include "app/job/AlbumJob.h"
#include "app/job/AlbumQueue.h"
#include "app/job/HostPace.h"
#include "app/job/JobReport.h"
#include "http/HttpFetch.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "platform/MainLoop.h"
#include "platform/MessageBox.h"
#include "tests/job/FakeSurroundings.h"
#include "tests/support/FileManagerFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestJpeg.h"

namespace {

using Lines = std::vector<std::string>;
using std::string_literals::operator""s;

// Lets the main loop run until `condition` holds; false when `ms` passed first.
bool RunUntil(const std::function<bool()>& condition, int ms = 10000) {
  if (condition()) return true;
  bool met = false;
  platform::PendingCall tick;
  std::function<void()> poll = [&] {
    if (condition()) {
      met = true;
      platform::QuitMainLoop();
      return;
    }
    tick = platform::StartTimer(5, poll);
  };
  tick = platform::StartTimer(5, poll);
  const platform::PendingCall limit = platform::StartTimer(ms, [] { platform::QuitMainLoop(); });
  platform::RunMainLoop();
  return met;
}

// Lets the main loop run for `ms`.
void RunFor(int ms) {
  const platform::PendingCall stop = platform::StartTimer(ms, [] { platform::QuitMainLoop(); });
  platform::RunMainLoop();
}

// The names in a folder that are neither photos nor the album record: the
// hidden temporary files of photos, say.
Lines StrayNames(const std::string& folder) {
  Lines names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name != ".vantoro-album.json" && !name.ends_with(".jpg")) names.push_back(name);
  }
  return names;
}

Lines PhotoNames(const std::string& folder) {
  Lines names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".jpg")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Photos /p/<n>.jpg; while `streaming` is on, each comes a few bytes at a
// time for 10 s, so that it stays in flight with its temporary file on disk.
// A photo given a status by Fail() answers with it instead.
class PhotoServer {
public:
  PhotoServer()
      : server_([this](const LoopbackServer::Request& request) {
          LoopbackServer::Response response;
          response.contentType = "image/jpeg";
          // A real JPEG, the only kind of body a job keeps, made from the path.
          response.body = TestJpeg(16, 16, std::hash<std::string>{}(request.path));
          if (const int status = StatusOf(request.path); status != 200) {
            response.status = status;
            response.contentType = "text/html";
            response.body = "<h1>" + std::to_string(status) + "</h1>";
            return response;
          }
          if (const int ms = delayMs; ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          }
          if (streaming) {
            response.paceBytes = 1;
            response.paceMs = 50;
            response.paceForMs = 10000;
            response.body = TestJpeg(64, 64, 1);
          }
          return response;
        }) {}

  std::string Address(int number) const {
    return server_.Address("/p/" + std::to_string(number) + ".jpg");
  }
  std::string Folder() const { return server_.Address("/p/"); }
  int Requests() const { return static_cast<int>(server_.RequestedPaths().size()); }
  // The photo numbers asked for, in the order the requests came.
  std::vector<int> Asked() const {
    std::vector<int> numbers;
    for (const std::string& path : server_.RequestedPaths()) {
      numbers.push_back(std::stoi(path.substr(path.rfind('/') + 1)));
    }
    return numbers;
  }

  // Photo `number` answers `status` from now on; 200 mends it.
  void Fail(int number, int status) {
    const std::lock_guard<std::mutex> lock(mutex_);
    statuses_[number] = status;
  }

  std::atomic<bool> streaming{false};
  // Each answer waits this long before it goes out.
  std::atomic<int> delayMs{0};

private:
  int StatusOf(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = statuses_.find(std::stoi(path.substr(path.rfind('/') + 1)));
    return found == statuses_.end() ? 200 : found->second;
  }

  std::mutex mutex_;
  std::map<int, int> statuses_;
  LoopbackServer server_;
};

// Public, for the cases of a table to reach.
class AlbumJobTest : public testing::Test {
public:
  static void SetUpTestSuite() {
    platform::BindMainLoopThread();
    http::SetCompletionPoster(platform::PostToMainLoop);
    // The program's shards run side by side and reuse album names: each
    // process keeps its albums in a root of its own.
    static const TempFolder albumRoot;
    GiveAlbumRoot(albumRoot.Path());
  }

  // A waiting job for an album of `addresses`, in `folder`, with the
  // program's stop grace unless `options` shortens it.
  void MakeJob(const Lines& addresses, const std::string& jobFolder, AlbumJobOptions options = {}) {
    AlbumPage page;
    page.empty = false;
    page.albumName = "album";
    page.countText = std::to_string(addresses.size());
    page.address = "http://127.0.0.1/album";
    for (const std::string& address : addresses) page.addresses.Append(address);
    job_ = std::make_unique<AlbumJob>(
        1, std::move(page), jobFolder, fake_, pace_, fake_,
        AlbumJob::Hooks{[this](const std::string& folder) { fake_.Note("show folder: " + folder); },
                        [this] { fake_.Note("left fetching"); }, [this] { fake_.Note("done"); }},
        options);
  }

  // The end message of the album "album" of `photos` photos for `result`'s
  // counts, as the job words it.
  static std::string EndMessage(AlbumJobResult result, int photos, bool folderShown,
                                const std::string& folder) {
    result.albumName = "album";
    result.folder = folder;
    result.photoCount = photos;
    return JobEndMessage(result, folderShown);
  }

  JobState State() const { return job_->CurrentState(); }

  struct Row {
    JobState state;          // the state the job is in
    std::string completion;  // what arrives
    std::function<void()> complete;
    JobState next;
    Lines saw;  // what the fake saw meanwhile, in order
  };

  void Drive(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(StateName(row.state) + ", " + row.completion);
      ASSERT_EQ(State(), row.state);
      row.complete();
      EXPECT_EQ(State(), row.next);
      EXPECT_EQ(fake_.Take(), row.saw);
    }
  }

  std::function<void()> LoopUntilStateLeaves(JobState state) {
    return [this, state] { ASSERT_TRUE(RunUntil([this, state] { return State() != state; })); };
  }

  PhotoServer photos_;
  TempFolder root_;
  std::string folder_ = root_.Path() + "/album";
  FakeSurroundings fake_;
  HostPace pace_;
  std::unique_ptr<AlbumJob> job_;
};

TEST_F(AlbumJobTest, AJobThatSavesEveryPhotoMovesThroughEachState) {
  MakeJob({photos_.Address(1), photos_.Address(2)}, folder_);
  Drive({
      {JobState::Waiting,
       "Start()",
       [this] { job_->Start(); },
       JobState::Preparing,
       {"state Preparing"}},
      {JobState::Preparing,
       "the folder is squared off the loop",
       LoopUntilStateLeaves(JobState::Preparing),
       JobState::SharingCookies,
       {"squared: ", "state SharingCookies", "cookies: " + photos_.Folder()}},
      {JobState::SharingCookies,
       "the last cookie answer",
       [this] { fake_.Answer("cookies"); },
       JobState::Fetching,
       {"state Fetching", "progress 0/2", "turn 1", "turn 2"}},
      {JobState::Fetching,
       "the last photo ended",
       LoopUntilStateLeaves(JobState::Fetching),
       JobState::Done,
       {"progress 1/2", "progress 2/2", "state Ending", "announce: album 2",
        "outcome: " + "“album”下载完成"_gbk, "show folder: " + folder_ + "/", "left fetching",
        "state Done", "done"}},
  });
  EXPECT_EQ(PhotoNames(folder_), (Lines{"1.jpg", "2.jpg"}));
  EXPECT_EQ(fake_.Last().PhotosOnDisk(), 2);
  EXPECT_EQ(photos_.Requests(), 2);
}

// The job does not wait for its box: it hands its folder on and is done.
TEST_F(AlbumJobTest, AJobWithAFailureShowsItsBoxAndHandsTheFolderOn) {
  MakeJob({"ftp://127.0.0.1/1.jpg"}, folder_);
  AlbumJobResult failed;
  failed.AddFailure(PhotoFailure::InvalidAddress, 1);
  const std::string message = EndMessage(failed, 1, true, folder_);
  Drive({
      {JobState::Waiting,
       "Start()",
       [this] { job_->Start(); },
       JobState::Preparing,
       {"state Preparing"}},
      {JobState::Preparing,
       "the folder is squared off the loop",
       LoopUntilStateLeaves(JobState::Preparing),
       JobState::SharingCookies,
       {"squared: ", "state SharingCookies", "cookies: ftp://127.0.0.1/"}},
      {JobState::SharingCookies,
       "the last cookie answer",
       [this] { fake_.Answer("cookies"); },
       JobState::Fetching,
       {"state Fetching", "progress 0/1", "turn 1"}},
      {JobState::Fetching,
       "the last photo ended",
       LoopUntilStateLeaves(JobState::Fetching),
       JobState::Done,
       {"progress 0/1", "state Ending", "announce: album 0", "outcome: " + message,
        "end box: " + std::to_string(platform::kMessageBoxInformation) + " " + message,
        "show folder: " + folder_ + "/", "left fetching", "state Done", "done"}},
  });
  EXPECT_NE(message.find("\n"s + "地址无效 1张(第1张)"_gbk), std::string::npos) << message;
}

TEST_F(AlbumJobTest, AFolderThatCannotBeMadeEndsTheJobWithTheErrorBox) {
  // A file where the album folder's parent should be.
  const std::string blocked = root_.Path() + "/file";
  std::ofstream(blocked) << "not a folder";
  MakeJob({photos_.Address(1)}, blocked + "/album");
  job_->Start();
  EXPECT_EQ(State(), JobState::Done);
  const Lines saw = fake_.Take();
  ASSERT_EQ(saw.size(), 8U);
  EXPECT_EQ(saw[0], "state Preparing");
  EXPECT_EQ(saw[1], "state Ending");
  EXPECT_EQ(saw[2], "announce: album 0");
  EXPECT_TRUE(saw[3].starts_with("outcome: " + "“album”相册目录无法创建或写入"_gbk)) << saw[3];
  EXPECT_TRUE(saw[4].starts_with("end box: " + std::to_string(platform::kMessageBoxError) + " "));
  EXPECT_EQ(saw[5], "left fetching") << "no folder to show";
  EXPECT_EQ(photos_.Requests(), 0);
}

TEST_F(AlbumJobTest, WithAutoDownloadUntickedEveryPhotoIsPassedOverAndNoneFetched) {
  MakeJob({photos_.Address(1), photos_.Address(2)}, folder_);
  fake_.autoDownload = false;
  fake_.openFolder = false;
  job_->Start();
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::SharingCookies; }));
  fake_.Take();
  Drive(
      {{JobState::SharingCookies,
        "the last cookie answer",
        [this] { fake_.Answer("cookies"); },
        JobState::Done,
        {"state Fetching", "progress 0/2", "turn 1", "turn 2", "state Ending", "announce: album 0",
         "outcome: " + EndMessage({}, 2, false, folder_), "left fetching", "state Done", "done"}}});
  EXPECT_EQ(photos_.Requests(), 0);
  EXPECT_EQ(fake_.Last().end, JobEnd::CheckedOnly);
  EXPECT_TRUE(fake_.Last().CanContinue()) << "继续 fetches what was only checked";
}

// Photos already on disk have no turns of their own: each turn told is a
// photo that starts, and the last photo's turn closes the job's turns.
TEST_F(AlbumJobTest, PhotosOnDiskGoWithTheNextTurnTold) {
  struct Case {
    std::vector<int> onDisk;
    Lines turns;
  };
  const std::vector<Case> cases = {
      {{1, 2, 4}, {"turn 3", "turn 5"}},
      {{2, 4, 5}, {"turn 1", "turn 3", "turn 5"}},
      {{1, 2, 3, 4, 5}, {"turn 5"}},
  };
  Lines addresses;
  for (int number = 1; number <= 5; ++number) addresses.push_back(photos_.Address(number));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string folder = root_.Path() + "/album" + std::to_string(i);
    std::filesystem::create_directory(folder);
    for (const int number : c.onDisk) {
      std::ofstream(PhotoFile(folder, number), std::ios::binary) << TestJpeg(16, 16, number);
    }
    MakeJob(addresses, folder);
    job_->Start();
    ASSERT_TRUE(RunUntil([this] { return State() == JobState::SharingCookies; }));
    fake_.Answer("cookies");
    ASSERT_TRUE(RunUntil([this] { return State() == JobState::Done; }));
    Lines turns;
    for (const std::string& line : fake_.Take()) {
      if (line.starts_with("turn ")) turns.push_back(line);
    }
    EXPECT_EQ(turns, c.turns);
    EXPECT_EQ(PhotoNames(folder).size(), 5U);
  }
}

// Cancel in every state: Done at once, no hook, the call under way cancelled,
// nothing later reaches the fake, no temporary file and no photo in flight.
TEST_F(AlbumJobTest, CancelInEveryStateEndsTheJobAtOnceAndQuietly) {
  struct Case {
    JobState state;
    std::string how;  // how the job got there
    std::function<void(AlbumJobTest&)> reach;
    Lines saw;  // what the fake saw as it was cancelled
  };
  const auto toCookies = [](AlbumJobTest& t) {
    t.job_->Start();
    ASSERT_TRUE(RunUntil([&t] { return t.State() == JobState::SharingCookies; }));
  };
  const std::vector<Case> cases = {
      {JobState::Waiting, "made", [](AlbumJobTest&) {}, {"cancelled in Waiting"}},
      {JobState::Preparing,
       "started, squaring off the loop",
       [](AlbumJobTest& t) { t.job_->Start(); },
       {"cancelled in Preparing"}},
      {JobState::SharingCookies,
       "a cookie answer awaited",
       toCookies,
       {"cancelled in SharingCookies", "cancelled cookies"}},
      {JobState::Fetching,
       "photos streaming into their temporary files",
       [toCookies](AlbumJobTest& t) {
         t.photos_.streaming = true;
         toCookies(t);
         t.fake_.Answer("cookies");
         ASSERT_TRUE(RunUntil([&t] { return StrayNames(t.folder_).size() == 2; }));
         RunFor(200);
       },
       {"cancelled in Fetching"}},
      {JobState::Stopping,
       "stopped with photos streaming, within the grace",
       [toCookies](AlbumJobTest& t) {
         t.photos_.streaming = true;
         toCookies(t);
         t.fake_.Answer("cookies");
         ASSERT_TRUE(RunUntil([&t] { return StrayNames(t.folder_).size() == 2; }));
         t.job_->Stop();
       },
       {"cancelled in Stopping"}},
      {JobState::Done,
       "ended by itself",
       [toCookies](AlbumJobTest& t) {
         toCookies(t);
         t.fake_.Answer("cookies");
         ASSERT_TRUE(RunUntil([&t] { return t.State() == JobState::Done; }));
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StateName(c.state) + ": " + c.how);
    std::filesystem::remove_all(folder_);
    photos_.streaming = false;
    MakeJob({photos_.Address(1), photos_.Address(2)}, folder_);
    c.reach(*this);
    ASSERT_EQ(State(), c.state);
    fake_.Take();
    job_->Cancel();
    EXPECT_EQ(State(), JobState::Done);
    EXPECT_EQ(fake_.Take(), c.saw);
    EXPECT_EQ(StrayNames(folder_), Lines{});
    EXPECT_EQ(pace_.PhotosInFlight(), 0);
    EXPECT_EQ(fake_.Held(), 0);
    // Answers already on their way, and work still off the loop, are
    // dropped. Cancelled work runs to its end, which a loaded machine may
    // reach late: it has handed its result over before the loop runs again.
    EXPECT_TRUE(platform::WaitForWorkOffLoop(10000));
    RunFor(100);
    EXPECT_EQ(fake_.Take(), Lines{});
    EXPECT_EQ(StrayNames(folder_), Lines{});
    job_.reset();
    EXPECT_EQ(fake_.Take(), Lines{});
  }
}

// 停止 in every state that fetches or is about to: no photo starts after it,
// no temporary file is left, and the end says how many photos are on disk.
TEST_F(AlbumJobTest, StopEndsTheJobAsStoppedWithWhatIsOnDisk) {
  struct Case {
    std::string how;
    std::function<void(AlbumJobTest&)> reachAndStop;
    std::string stoppedWith;  // "M/N" on disk
  };
  const auto toCookies = [](AlbumJobTest& t) {
    t.job_->Start();
    ASSERT_TRUE(RunUntil([&t] { return t.State() == JobState::SharingCookies; }));
  };
  const std::vector<Case> cases = {
      {"while the folder is squared: the job ends once it is",
       [](AlbumJobTest& t) {
         t.job_->Start();
         t.job_->Stop();
         EXPECT_EQ(t.State(), JobState::Preparing);
       },
       "0/2"},
      {"while a cookie answer is awaited",
       [toCookies](AlbumJobTest& t) {
         toCookies(t);
         t.job_->Stop();
       },
       "0/2"},
      {"with photos that stream past the grace: they are cancelled",
       [toCookies](AlbumJobTest& t) {
         t.photos_.streaming = true;
         toCookies(t);
         t.fake_.Answer("cookies");
         ASSERT_TRUE(RunUntil([&t] { return StrayNames(t.folder_).size() == 2; }));
         t.job_->Stop();
         EXPECT_EQ(t.State(), JobState::Stopping);
       },
       "0/2"},
      {"with a photo in its retry wait and one saved: the wait ends at once",
       [toCookies](AlbumJobTest& t) {
         t.photos_.Fail(2, 500);
         toCookies(t);
         t.fake_.Answer("cookies");
         ASSERT_TRUE(RunUntil([&t] { return t.fake_.Last().retryWaiting == 1; }));
         t.job_->Stop();
       },
       "1/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(folder_);
    photos_.streaming = false;
    photos_.Fail(2, 200);
    // A streaming photo takes 10 s: a short grace passes long before it
    // ends, and so the stop must have ended well before then.
    MakeJob({photos_.Address(1), photos_.Address(2)}, folder_, {.stopGraceMs = 200});
    c.reachAndStop(*this);
    ASSERT_TRUE(RunUntil([this] { return State() == JobState::Done; }, 5000));
    const int asked = photos_.Requests();
    const JobSnapshot& end = fake_.Last();
    EXPECT_EQ(end.end, JobEnd::Stopped);
    EXPECT_EQ(end.outcome.find("下载完成"_gbk), std::string::npos) << "a stop is not a completion";
    EXPECT_TRUE(end.outcome.starts_with("“album”已停止,已保存"_gbk + c.stoppedWith + "张"_gbk))
        << platform::GbkToUtf8(end.outcome);
    EXPECT_EQ(end.result.failed, 0) << "a photo cut short by the stop has not failed";
    EXPECT_TRUE(end.CanContinue());
    EXPECT_EQ(StrayNames(folder_), Lines{});
    EXPECT_EQ(pace_.PhotosInFlight(), 0);
    RunFor(300);
    EXPECT_EQ(photos_.Requests(), asked) << "nothing is fetched after the stop";
    fake_.Take();
  }
}

// A close as the window's destroyed handler makes it: the jobs go, then the
// loop is told to return. At the moment RunMainLoop returns no temporary file
// of a photo is on disk, and no worker is left changing the folder once the
// wait at exit has returned.
TEST_F(AlbumJobTest, AfterACloseNoTemporaryFileIsLeftWhenTheLoopReturns) {
  struct Case {
    std::string when;
    bool photosInFlight;
  };
  const Case cases[] = {{"photos streaming into their temporary files", true},
                        {"the folder being squared off the loop", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    std::filesystem::remove_all(folder_);
    photos_.streaming = true;
    MakeJob({photos_.Address(1), photos_.Address(2), photos_.Address(3)}, folder_);
    job_->Start();
    if (c.photosInFlight) {
      ASSERT_TRUE(RunUntil([this] { return State() == JobState::SharingCookies; }));
      fake_.Answer("cookies");
      ASSERT_TRUE(RunUntil([this] { return StrayNames(folder_).size() == 3; }));
    }
    const platform::PendingCall close = platform::CallSoon([this] {
      job_.reset();
      platform::QuitMainLoop();
    });
    platform::RunMainLoop();
    ASSERT_EQ(job_, nullptr);
    EXPECT_EQ(StrayNames(folder_), Lines{});
    EXPECT_TRUE(platform::WaitForWorkOffLoop(10000));
    EXPECT_EQ(StrayNames(folder_), Lines{});
    fake_.Take();
  }
}

// Photos in flight at a stop that end within the grace are kept, and 继续
// fetches only the others: every photo is asked for once. The job has the
// program's grace, which costs nothing here since the stop ends with the
// last photo: each answer takes 300 ms from its request, and a grace shorter
// than that, as a twentieth of it would be, cancels all six.
TEST_F(AlbumJobTest, ContinueAfterAStopFetchesEachMissingPhotoOnce) {
  // Six photos are in flight at once; two more wait for a place.
  Lines addresses;
  for (int number = 1; number <= 8; ++number) addresses.push_back(photos_.Address(number));
  MakeJob(addresses, folder_);
  photos_.delayMs = 300;
  job_->Start();
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::SharingCookies; }));
  fake_.Answer("cookies");
  ASSERT_TRUE(RunUntil([this] { return photos_.Requests() == 6; }));
  job_->Stop();
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::Done; }));
  EXPECT_EQ(fake_.Last().outcome.substr(0, fake_.Last().outcome.find('\n')),
            "“album”已停止,已保存6/8张"_gbk);
  EXPECT_EQ(PhotoNames(folder_), (Lines{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"}));

  job_->Continue();
  EXPECT_EQ(State(), JobState::Waiting);
  job_->Start();
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::SharingCookies; }));
  fake_.Answer("cookies");
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::Done; }));
  EXPECT_EQ(fake_.Last().end, JobEnd::Complete);
  EXPECT_EQ(fake_.Last().outcome.substr(0, fake_.Last().outcome.find('\n')),
            "“album”下载完成,新下载2张,共8张"_gbk);
  std::vector<int> asked = photos_.Asked();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(PhotoNames(folder_).size(), 8U);
}

// A 404 and a 500 are counted under causes of their own, with their photo
// numbers; 重试失败的照片 asks for exactly those photos again, and progress,
// the photos on disk, never goes down on the way.
TEST_F(AlbumJobTest, RetryFailedAsksAgainForExactlyTheFailedPhotos) {
  Lines addresses;
  for (int number = 1; number <= 4; ++number) addresses.push_back(photos_.Address(number));
  MakeJob(addresses, folder_);
  photos_.Fail(2, 404);
  photos_.Fail(3, 500);
  job_->Start();
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::SharingCookies; }));
  fake_.Answer("cookies");
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::Done; }));
  const JobSnapshot failed = fake_.Last();
  EXPECT_EQ(failed.end, JobEnd::PartlyFailed);
  EXPECT_EQ(failed.result.failedPhotos[static_cast<int>(PhotoFailure::NotFound)],
            std::vector<int>{2});
  EXPECT_EQ(failed.result.failedPhotos[static_cast<int>(PhotoFailure::ServerError)],
            std::vector<int>{3});
  for (const std::string& line : {"照片不存在 1张(第2张)"_gbk, "服务器错误 1张(第3张)"_gbk}) {
    EXPECT_NE(failed.outcome.find("\n" + line), std::string::npos)
        << platform::GbkToUtf8(failed.outcome);
  }
  EXPECT_TRUE(failed.CanRetryFailed());

  photos_.Fail(2, 200);
  photos_.Fail(3, 200);
  const std::size_t before = photos_.Asked().size();
  fake_.Take();
  job_->RetryFailed();
  job_->Start();
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::SharingCookies; }));
  fake_.Answer("cookies");
  ASSERT_TRUE(RunUntil([this] { return State() == JobState::Done; }));
  const std::vector<int> asked = photos_.Asked();
  std::vector<int> again(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<int>{2, 3}));
  EXPECT_EQ(fake_.Last().end, JobEnd::Complete);
  Lines progress;
  for (const std::string& line : fake_.Take()) {
    if (line.starts_with("progress ")) progress.push_back(line);
  }
  EXPECT_EQ(progress.front(), "progress 2/4") << "the retry starts from what is on disk";
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << progress.back();
  EXPECT_EQ(progress.back(), "progress 4/4");
}

// The queue with clicks read from the fake's page: jobs start in click order,
// one fetching at a time, and the waiting ones are counted.
class AlbumQueueTableTest : public AlbumJobTest {
protected:
  // The UTF-8 path of album `name`'s folder of one photo.
  static std::string AlbumFolderOnDisk(const std::string& name) {
    return platform::GbkToUtf8(AlbumFolder(AlbumRoot(), name, "1"));
  }

  // The fake's page for album `name` of the photos of `addresses`, stating
  // their number or `count`.
  static std::string Markup(const std::string& name, const Lines& addresses,
                            const std::string& count = "") {
    std::string markup = "<H1><SPAN id=album-name>" + name +
                         "</SPAN></H1><P><SPAN id=album-count>" +
                         (count.empty() ? std::to_string(addresses.size()) : count) +
                         "</SPAN></P><DIV id=photo-list><DIV><DIV><SPAN>";
    for (const std::string& address : addresses) {
      markup += "<A>{\"url\":\"" + address + "\",\"n\":1}</A>";
    }
    return markup + "</SPAN></DIV></DIV></DIV>";
  }

  void TearDown() override {
    for (const std::string& name : made_) {
      std::filesystem::remove_all(AlbumFolderOnDisk(name));
    }
  }

  // Clicks on an album page that the fake shows, and lets the click read it.
  void ClickOn(AlbumQueue& queue, const std::string& name) {
    made_.push_back(name);
    std::filesystem::remove_all(AlbumFolderOnDisk(name));
    fake_.markup = Markup(name, {photos_.Address(static_cast<int>(made_.size()))});
    const int told = fake_.waitingTold;
    queue.Click();
    ASSERT_TRUE(fake_.Answer("read"));
    ASSERT_TRUE(RunUntil([this, told] { return fake_.waitingTold > told; }));
  }

  Lines made_;
};

// Three albums queued, the middle one taken out before its turn: the other
// two are served in click order, the removed one never starts, and the
// folders of both are shown in one request once the queue has run dry.
TEST_F(AlbumQueueTableTest, AWaitingAlbumTakenOutOfTheQueueNeverStarts) {
  AlbumQueue queue(fake_, pace_);
  queue.AddObserver(fake_);
  ClickOn(queue, "job-table-A");
  ASSERT_TRUE(RunUntil([this] { return fake_.Last().state == JobState::SharingCookies; }));
  ClickOn(queue, "job-table-B");
  ClickOn(queue, "job-table-C");
  fake_.Take();
  queue.Remove(2);
  EXPECT_EQ(fake_.Take(), (Lines{"removed job-table-B", "cancelled in Waiting", "waiting 1"}));
  queue.Remove(1);
  EXPECT_EQ(fake_.Take(), Lines{}) << "the running album is not taken out";
  for (int job = 0; job < 2; ++job) {
    ASSERT_TRUE(RunUntil([this] { return fake_.Held() > 0; }));
    ASSERT_TRUE(fake_.Answer("cookies"));
  }
  fake_.folderShown = false;
  ASSERT_TRUE(RunUntil([this] { return fake_.Answer("folder"); }));
  ASSERT_TRUE(RunUntil([&queue] { return queue.Idle(); }));
  Lines folders;
  for (const std::string& line : fake_.Take()) {
    if (line.starts_with("folder")) folders.push_back(line);
  }
  const std::string a = AlbumFolder(AlbumRoot(), "job-table-A", "1");
  const std::string c = AlbumFolder(AlbumRoot(), "job-table-C", "1");
  EXPECT_EQ(folders, (Lines{"folder: " + a + "/ " + c + "/", "folder answered: not shown",
                            "folder answered: not shown"}));
  EXPECT_EQ(fake_.prepared, (Lines{"job-table-A", "job-table-C"}));
  EXPECT_FALSE(std::filesystem::exists(AlbumFolderOnDisk("job-table-B")));
  EXPECT_NE(fake_.Last().outcome.find("\n" + "相册目录: "_gbk + c), std::string::npos)
      << "an end whose folder was not shown says where it is";
}

// 继续 or 重试 pressed on a job that already waits (a second press before
// its row is drawn anew) leaves it in the queue once: it runs once, the
// queue runs dry, and it can still be taken out.
TEST_F(AlbumQueueTableTest, ASecondPressOnAWaitingJobQueuesItOnce) {
  enum class Then { RunDry, TakeOut };
  struct Case {
    const char* name;
    void (AlbumQueue::*press)(int);
    Then then;
  };
  const Case cases[] = {
      {"继续, then run", &AlbumQueue::Continue, Then::RunDry},
      {"重试, then run", &AlbumQueue::RetryFailed, Then::RunDry},
      {"继续, then taken out", &AlbumQueue::Continue, Then::TakeOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.openFolder = false;
    fake_.prepared.clear();
    AlbumQueue queue(fake_, pace_);
    queue.AddObserver(fake_);
    ClickOn(queue, "job-table-A");
    ASSERT_TRUE(RunUntil([this] { return fake_.Last().state == JobState::SharingCookies; }));
    ClickOn(queue, "job-table-B");
    fake_.Take();
    (queue.*c.press)(2);
    (queue.*c.press)(2);
    EXPECT_EQ(fake_.Take(), Lines{}) << "a job that waits is not queued again";
    if (c.then == Then::TakeOut) {
      queue.Remove(2);
      EXPECT_EQ(fake_.Take(), (Lines{"removed job-table-B", "cancelled in Waiting", "waiting 0"}));
    }
    const int jobs = c.then == Then::TakeOut ? 1 : 2;
    for (int job = 0; job < jobs; ++job) {
      ASSERT_TRUE(RunUntil([this] { return fake_.Held() > 0; }));
      ASSERT_TRUE(fake_.Answer("cookies"));
    }
    ASSERT_TRUE(RunUntil([&queue] { return queue.Idle(); }));
    EXPECT_EQ(fake_.prepared.size(), static_cast<std::size_t>(jobs));
    fake_.Take();
    TearDown();
    made_.clear();
  }
}

TEST_F(AlbumQueueTableTest, FourAlbumsClickedRunInClickOrderOneAtATime) {
  fake_.openFolder = false;
  AlbumQueue queue(fake_, pace_);
  queue.AddObserver(fake_);
  ClickOn(queue, "job-table-A");
  ASSERT_TRUE(RunUntil([this] { return fake_.Last().state == JobState::SharingCookies; }));
  ClickOn(queue, "job-table-B");
  ClickOn(queue, "job-table-C");
  ClickOn(queue, "job-table-D");
  Lines queued;
  for (const std::string& line : fake_.Take()) {
    if (line.starts_with("status: ") || line.starts_with("waiting ")) queued.push_back(line);
  }
  const auto ahead = [](const char* count) {
    return "status: " + "已加入下载队列,前面还有"_gbk + count + "个相册"_gbk;
  };
  // Each click is answered at once, before its page is read.
  const std::string reading = "status: " + "正在读取页面"_gbk;
  EXPECT_EQ(queued, (Lines{reading, "waiting 1", "waiting 0", reading, ahead("1"), "waiting 1",
                           reading, ahead("2"), "waiting 2", reading, ahead("3"), "waiting 3"}));
  EXPECT_TRUE(queue.JobFetching());

  // Each job in turn shares its cookies, fetches its photo and ends.
  for (int job = 0; job < 4; ++job) {
    SCOPED_TRACE(job);
    ASSERT_TRUE(RunUntil([this] { return fake_.Held() > 0; }));
    ASSERT_TRUE(fake_.Answer("cookies"));
  }
  ASSERT_TRUE(RunUntil([&queue] { return queue.Idle(); }));
  Lines waiting;
  for (const std::string& line : fake_.Take()) {
    if (line.starts_with("waiting ")) waiting.push_back(line);
  }
  EXPECT_EQ(fake_.prepared, (Lines{"job-table-A", "job-table-B", "job-table-C", "job-table-D"}));
  EXPECT_EQ(waiting, (Lines{"waiting 2", "waiting 1", "waiting 0"}));
  for (const std::string& name : made_) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PhotoNames(AlbumFolderOnDisk(name)), Lines{"1.jpg"});
  }
}

// A page no one looks at that lists 2 of the 3 photos it states: at its end
// it becomes a job that awaits the person's answer while another album is
// saved; the answer saves the photos of the page as it was read, or lets it
// go. Not at its end, it is refused.
TEST_F(AlbumQueueTableTest, APageNoOneLooksAtListedShortAtItsEndAwaitsTheAnswer) {
  enum class Answer { None, Save, LetGo };
  struct Case {
    const char* name;
    bool atEnd;
    Answer answer;
  };
  const Case cases[] = {
      {"not at its end", false, Answer::None},
      {"saved from its row", true, Answer::Save},
      {"let go from its row", true, Answer::LetGo},
  };
  const std::string name = "job-table-short";
  const std::string folder = platform::GbkToUtf8(AlbumFolder(AlbumRoot(), name, "3"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    AlbumQueue queue(fake_, pace_);
    queue.AddObserver(fake_);
    fake_.atEnd = c.atEnd;
    fake_.openFolder = false;
    fake_.markup = Markup(name, {photos_.Address(7), photos_.Address(8)}, "3");
    int checkedJob = -1;
    std::optional<AlbumClick::Refusal> refusal;
    queue.CheckPage(fake_, [&](int jobId, std::optional<AlbumClick::Refusal> why) {
      checkedJob = jobId;
      refusal = why;
    });
    ASSERT_TRUE(fake_.Answer("read"));
    ASSERT_TRUE(RunUntil([this] { return fake_.Answer("at end"); }));
    ASSERT_TRUE(RunUntil([&] { return checkedJob >= 0; }));
    if (c.answer == Answer::None) {
      EXPECT_EQ(checkedJob, 0);
      EXPECT_EQ(refusal, AlbumClick::Refusal::CountDiffers);
      EXPECT_EQ(fake_.Take(), (Lines{"read", "at end"}));
      continue;
    }
    EXPECT_EQ(refusal, AlbumClick::Refusal::ListedAtEnd);
    EXPECT_EQ(fake_.Take(), (Lines{"read", "at end", "state AwaitingAnswer"})) << "and no box";
    EXPECT_EQ(fake_.Last().id, checkedJob);
    EXPECT_EQ(fake_.Last().photoCount, 2);

    // Another album is saved meanwhile.
    ClickOn(queue, "job-table-A");
    ASSERT_TRUE(RunUntil([this] { return fake_.Answer("cookies"); }));
    ASSERT_TRUE(RunUntil([&queue] { return queue.Idle(); }));
    EXPECT_EQ(PhotoNames(AlbumFolderOnDisk("job-table-A")), Lines{"1.jpg"});
    fake_.Take();

    if (c.answer == Answer::LetGo) {
      queue.Remove(checkedJob);
      EXPECT_EQ(fake_.Take(), (Lines{"removed " + name, "cancelled in AwaitingAnswer"}));
      EXPECT_FALSE(std::filesystem::exists(folder));
      continue;
    }
    queue.SaveListed(checkedJob);
    ASSERT_TRUE(RunUntil([this] { return fake_.Answer("cookies"); }));
    ASSERT_TRUE(RunUntil([&queue] { return queue.Idle(); }));
    const Lines seen = fake_.Take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "read"), 0) << "the page is not read again";
    EXPECT_EQ(PhotoNames(folder), (Lines{"1.jpg", "2.jpg"}));
    const std::optional<AlbumRecord> record = ReadAlbumRecord(platform::Utf8ToGbk(folder));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->countText, "3");
    EXPECT_EQ(record->listed, 2);
    EXPECT_EQ(fake_.Last().outcome.substr(0, fake_.Last().outcome.find('\n')),
              "“"_gbk + name + "”页面只列出2张,已全部保存"_gbk);
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
