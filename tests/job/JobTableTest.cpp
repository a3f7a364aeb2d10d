// The album job and the queue through their state tables, without a display:
// a fake of the window (tests/job/FakeSurroundings.h) answers every call when
// the test says so and writes down what it saw; photos come from a loopback
// server. Each row: the state a job is in, the completion that arrives, the
// state it moves to and what the fake saw on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumLocation.h"
#include "app/job/AlbumJob.h"
#include "app/job/AlbumQueue.h"
#include "app/job/HostPace.h"
#include "app/job/JobReport.h"
#include "http/HttpFetch.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "platform/MainLoop.h"
#include "platform/MessageBox.h"
#include "tests/folder/FileManagerFixture.h"
#include "tests/job/FakeSurroundings.h"
#include "tests/support/LoopbackServer.h"

namespace {

using Lines = std::vector<std::string>;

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
class PhotoServer {
public:
  PhotoServer()
      : server_([this](const LoopbackServer::Request& request) {
          LoopbackServer::Response response;
          response.contentType = "image/jpeg";
          response.body = "\xFF\xD8\xFF\xE0 photo " + request.path;
          if (streaming) {
            response.paceBytes = 1;
            response.paceMs = 50;
            response.paceForMs = 10000;
            response.body = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(4096, 'p');
          }
          return response;
        }) {}

  std::string Address(int number) const {
    return server_.Address("/p/" + std::to_string(number) + ".jpg");
  }
  std::string Folder() const { return server_.Address("/p/"); }
  int Requests() const { return static_cast<int>(server_.RequestedPaths().size()); }

  std::atomic<bool> streaming{false};

private:
  LoopbackServer server_;
};

// Public, for the cases of a table to reach.
class AlbumJobTest : public testing::Test {
public:
  static void SetUpTestSuite() {
    platform::BindMainLoopThread();
    http::SetCompletionPoster(platform::PostToMainLoop);
  }

  // A waiting job for an album of `addresses`, in `folder`.
  void MakeJob(const Lines& addresses, const std::string& jobFolder) {
    AlbumPage page;
    page.empty = false;
    page.albumName = "album";
    page.countText = std::to_string(addresses.size());
    page.address = "http://127.0.0.1/album";
    for (const std::string& address : addresses) page.addresses.Append(address);
    job_ = std::make_unique<AlbumJob>(
        1, std::move(page), jobFolder, fake_, pace_, fake_,
        AlbumJob::Hooks{[this] { fake_.Note("left fetching"); }, [this] { fake_.Note("done"); }});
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
       JobState::Ending,
       {"progress 1/2", "progress 2/2", "state Ending", "announce: album 2",
        "outcome: " + "下载完成"_gbk, "left fetching", "folder: " + folder_ + "/"}},
      {JobState::Ending,
       "the folder request answered",
       [this] { fake_.Answer("folder"); },
       JobState::Done,
       {"state Done", "done"}},
  });
  EXPECT_EQ(PhotoNames(folder_), (Lines{"1.jpg", "2.jpg"}));
  EXPECT_EQ(fake_.Last().PhotosOnDisk(), 2);
  EXPECT_EQ(photos_.Requests(), 2);
}

TEST_F(AlbumJobTest, AJobWithAFailureShowsItsBoxThenTheFolder) {
  MakeJob({"ftp://127.0.0.1/1.jpg"}, folder_);
  AlbumJobResult failed;
  failed.AddFailure(PhotoFailure::InvalidAddress);
  const std::string message = FailureMessage(failed);
  const std::string box = std::to_string(platform::kMessageBoxInformation) + " " + message;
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
       JobState::Ending,
       {"progress 1/1", "state Ending", "announce: album 1", "box: " + box,
        "outcome in a box: " + message, "left fetching"}},
      {JobState::Ending,
       "the box closed",
       [this] { fake_.Answer("box"); },
       JobState::Ending,
       {"box closed", "folder: " + folder_ + "/"}},
      {JobState::Ending,
       "the folder request answered",
       [this] { fake_.Answer("folder"); },
       JobState::Done,
       {"state Done", "done"}},
  });
}

TEST_F(AlbumJobTest, AFolderThatCannotBeMadeEndsTheJobWithTheErrorBox) {
  // A file where the album folder's parent should be.
  const std::string blocked = root_.Path() + "/file";
  std::ofstream(blocked) << "not a folder";
  MakeJob({photos_.Address(1)}, blocked + "/album");
  job_->Start();
  EXPECT_EQ(State(), JobState::Ending);
  const Lines saw = fake_.Take();
  ASSERT_EQ(saw.size(), 5U);
  EXPECT_EQ(saw[0], "state Preparing");
  EXPECT_EQ(saw[1], "state Ending");
  EXPECT_TRUE(saw[2].starts_with("box: " + std::to_string(platform::kMessageBoxError) + " "));
  EXPECT_TRUE(saw[3].starts_with("outcome in a box: "));
  EXPECT_EQ(saw[4], "left fetching");
  Drive({{JobState::Ending,
          "the box closed",
          [this] { fake_.Answer("box"); },
          JobState::Done,
          {"box closed", "state Done", "done"}}});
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
         "outcome: " + "下载完成"_gbk, "left fetching", "state Done", "done"}}});
  EXPECT_EQ(photos_.Requests(), 0);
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
  const auto toEnding = [toCookies](AlbumJobTest& t) {
    toCookies(t);
    t.fake_.Answer("cookies");
    ASSERT_TRUE(RunUntil([&t] { return t.State() == JobState::Ending; }));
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
      {JobState::Ending,
       "the end's box open",
       [toEnding](AlbumJobTest& t) {
         t.MakeJob({"ftp://127.0.0.1/1.jpg"}, t.folder_);
         toEnding(t);
       },
       {"cancelled in Ending", "cancelled box"}},
      {JobState::Ending,
       "the folder request awaited",
       toEnding,
       {"cancelled in Ending", "cancelled folder"}},
      {JobState::Done,
       "ended by itself",
       [toEnding](AlbumJobTest& t) {
         toEnding(t);
         t.fake_.Answer("folder");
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
    // Answers already on their way, and work still off the loop, are dropped.
    RunFor(100);
    EXPECT_EQ(fake_.Take(), Lines{});
    EXPECT_EQ(StrayNames(folder_), Lines{});
    job_.reset();
    EXPECT_EQ(fake_.Take(), Lines{});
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

// The queue with clicks read from the fake's page: jobs start in click order,
// one fetching at a time, and the waiting ones are counted.
class AlbumQueueTableTest : public AlbumJobTest {
protected:
  // The UTF-8 path of album `name`'s folder of one photo.
  static std::string AlbumFolderOnDisk(const std::string& name) {
    return platform::GbkToUtf8(AlbumFolder(AlbumRoot(), name, "1"));
  }

  // The fake's page for album `name` of the photos of `numbers`.
  static std::string Markup(const std::string& name, const Lines& addresses) {
    std::string markup = "<H1><SPAN id=album-name>" + name +
                         "</SPAN></H1><P><SPAN id=album-count>" + std::to_string(addresses.size()) +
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
  EXPECT_EQ(queued, (Lines{"waiting 1", "waiting 0", ahead("1"), "waiting 1", ahead("2"),
                           "waiting 2", ahead("3"), "waiting 3"}));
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

}  // namespace
