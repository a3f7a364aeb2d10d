// A member run through its states with a fake of its surroundings and the
// real main loop: the pause between pages, a site that pushes back, a host
// asking for a long rest, a stop, and a run that goes on from its file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/member/MemberRun.h"
#include "base/Clock.h"
#include "platform/Gbk.h"
#include "platform/MainLoop.h"
#include "tests/member/MemberRunFixture.h"
#include "tests/support/RunLoopAtMost.h"

namespace {

using std::chrono::milliseconds;

constexpr int kPauseMs = 60;

// Runs the main loop until `met` is true, polling it; false when `ms` pass first.
bool RunMainLoopUntil(const std::function<bool()>& met, int ms) {
  const auto deadline = SteadyClock::now() + milliseconds(ms);
  bool wasMet = false;
  platform::PendingCall poll;
  std::function<void()> check = [&] {
    wasMet = met();
    if (wasMet || SteadyClock::now() > deadline) return platform::QuitMainLoop();
    poll = platform::StartTimer(5, check);
  };
  poll = platform::StartTimer(0, check);
  platform::RunMainLoop();
  return wasMet;
}

// Lets the timers of a few pauses run.
void LetTimersRun() {
  RunMainLoopUntil([] { return false; }, 5 * kPauseMs);
}

std::string Album(int n) { return "http://h/7/album/" + std::to_string(n); }

class MemberRunStateTest : public testing::Test {
protected:
  void SetUp() override {
    home =
        std::filesystem::temp_directory_path() / ("member-run-state-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("VANTORO_MEMBER_PAUSE_MS", std::to_string(kPauseMs).c_str(), 1);
    host.links = {{"http://h/7/profile", "主页"},
                  {Album(1), "一"},
                  {Album(2), "二"},
                  {Album(3), "三"},
                  {Album(4), "四"},
                  {"http://h/help", "帮助"}};
    // The person takes the four albums the chooser ticks.
    host.choice = std::vector<bool>{false, true, true, true, true, false};
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // Runs the run until it is over by itself.
  void RunToItsEnd(std::unique_ptr<MemberRun>& run) {
    host.run = run.get();
    RunLoopAtMost(10000);
  }

  std::vector<std::string> OpenedAddresses() const {
    std::vector<std::string> addresses;
    for (const auto& each : host.opened) addresses.push_back(each.address);
    return addresses;
  }

  std::filesystem::path home;
  FakeRunHost host;
};

TEST_F(MemberRunStateTest, EachChosenAlbumInTurnWithAPauseBetweenPages) {
  host.outcomes[Album(2)] = AlbumPageOutcome::NotAnAlbum;
  host.outcomes[Album(3)] = AlbumPageOutcome::AwaitingAnswer;
  auto run = std::make_unique<MemberRun>(host, platform::QuitMainLoop);
  RunToItsEnd(run);

  ASSERT_EQ(host.offeredLinks.size(), 6U);
  EXPECT_TRUE(host.offeredLinks[1].ticked);
  EXPECT_FALSE(host.offeredLinks[5].ticked);
  EXPECT_EQ(OpenedAddresses(), (std::vector<std::string>{Album(1), Album(2), Album(3), Album(4)}));
  for (std::size_t i = 1; i < host.opened.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(host.opened[i].at - host.opened[i - 1].at, milliseconds(kPauseMs));
  }
  EXPECT_EQ(run->CurrentState(), MemberRun::State::Done);
  ASSERT_EQ(host.ends.size(), 1U);
  const std::string end = platform::GbkToUtf8(host.ends[0]);
  EXPECT_NE(end.find("http://h/7/albums"), std::string::npos) << end;
  EXPECT_NE(end.find("完整保存2个相册"), std::string::npos) << end;
  EXPECT_NE(end.find("1个相册等待确认:"), std::string::npos) << end;
  EXPECT_NE(end.find("1个链接不是相册"), std::string::npos) << end;
  // The album that awaits an answer is all the run file keeps to go on with.
  const auto kept = ReadMemberRun();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->AlbumsToGoOn(), std::vector<std::string>{Album(3)});
}

// Album 3's page lists another number than it states: its job awaits the
// person's answer while the run goes on. The run file keeps it until the
// answer (and the job the answer queued) is over, and the end counts it.
TEST_F(MemberRunStateTest, AnAlbumThatAwaitsAnAnswerIsDoneOnceAnswered) {
  struct Case {
    const char* name;
    bool duringTheRun;  // answered before the run's end, else after it
    bool save;
    std::vector<std::string> endSays;
  };
  const Case cases[] = {
      {"saved during the run: the end waits for its job", true, true, {"完整保存4个相册"}},
      {"let go during the run", true, false, {"完整保存3个相册", "1个相册选择了不保存"}},
      {"saved after the end", false, true, {"完整保存3个相册", "1个相册等待确认:"}},
      {"let go after the end", false, false, {"完整保存3个相册", "1个相册等待确认:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.opened.clear();
    host.ends.clear();
    host.awaitingJobs.clear();
    host.outcomes[Album(3)] = AlbumPageOutcome::AwaitingAnswer;
    auto run = std::make_unique<MemberRun>(host, [] {});
    host.run = run.get();
    ASSERT_TRUE(RunMainLoopUntil([&] { return host.awaitingJobs.size() == 1; }, 5000));
    const int answered = host.awaitingJobs[0];
    const auto answer = [&] {
      run->Answered(answered, c.save);
      if (!c.save) return;
      // The job the answer queued ends once the test says so.
      EXPECT_TRUE(ReadMemberRun()) << "the job the answer queued has not ended";
      host.jobAlbums[answered] = Album(3);
      host.queuedJobs.push_back(answered);
      host.EndJobs();
    };
    if (c.duringTheRun) run->Answered(answered, c.save);
    ASSERT_TRUE(RunMainLoopUntil(
        [&] {
          return host.opened.size() == 4 && host.queuedJobs.empty() &&
                 run->CurrentState() != MemberRun::State::Pausing &&
                 run->CurrentState() != MemberRun::State::Opening;
        },
        5000));
    LetTimersRun();
    if (c.duringTheRun && c.save) {
      EXPECT_TRUE(host.ends.empty());
      host.queuedJobs.push_back(answered);
      host.EndJobs();
    }
    ASSERT_EQ(host.ends.size(), 1U);
    const std::string end = platform::GbkToUtf8(host.ends[0]);
    for (const std::string& said : c.endSays) EXPECT_NE(end.find(said), std::string::npos) << end;
    if (!c.duringTheRun) {
      EXPECT_TRUE(run->AwaitsAnswers());
      const auto kept = ReadMemberRun();
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->AlbumsToGoOn(), std::vector<std::string>{Album(3)});
      answer();
    }
    EXPECT_FALSE(run->AwaitsAnswers());
    EXPECT_FALSE(ReadMemberRun()) << "nothing is left to go on with";
    EXPECT_EQ(host.ends.size(), 1U) << "the run ends once";
  }
}

TEST_F(MemberRunStateTest, APageAnswered429IsAskedAgainAfterADoubledPause) {
  host.statuses[Album(3)] = {429};
  auto run = std::make_unique<MemberRun>(host, platform::QuitMainLoop);
  RunToItsEnd(run);
  EXPECT_EQ(OpenedAddresses(),
            (std::vector<std::string>{Album(1), Album(2), Album(3), Album(3), Album(4)}));
  EXPECT_EQ(run->PauseMs(), 2 * kPauseMs);
  EXPECT_GE(host.opened[3].at - host.opened[2].at, milliseconds(2 * kPauseMs));
  EXPECT_GE(host.opened[4].at - host.opened[3].at, milliseconds(2 * kPauseMs));
  EXPECT_NE(platform::GbkToUtf8(host.ends.at(0)).find("完整保存4个相册"), std::string::npos);
}

TEST_F(MemberRunStateTest, EachPageWaitsForTheJobBeforeIt) {
  host.jobsEnd = false;
  auto run = std::make_unique<MemberRun>(host, platform::QuitMainLoop);
  host.run = run.get();
  ASSERT_TRUE(RunMainLoopUntil([&] { return host.queuedJobs.size() == 1; }, 5000));
  LetTimersRun();
  EXPECT_EQ(OpenedAddresses(), (std::vector<std::string>{Album(1)}));
  EXPECT_EQ(run->CurrentState(), MemberRun::State::Saving);
  host.EndJobs();
  ASSERT_TRUE(RunMainLoopUntil([&] { return host.opened.size() == 2; }, 5000));
  EXPECT_GE(host.opened[1].at - host.opened[0].at, milliseconds(kPauseMs));
}

TEST_F(MemberRunStateTest, ALongRestEndsTheRunAndTheAlbumsFromItsOnWaitForTheNextRun) {
  RunJobEnd rest;
  rest.restAskedSeconds = 3600;
  host.jobEnds[Album(2)] = rest;
  auto run = std::make_unique<MemberRun>(host, platform::QuitMainLoop);
  RunToItsEnd(run);
  EXPECT_EQ(OpenedAddresses(), (std::vector<std::string>{Album(1), Album(2)}));
  const std::string end = platform::GbkToUtf8(host.ends.at(0));
  EXPECT_NE(end.find("完整保存1个相册"), std::string::npos) << end;
  EXPECT_NE(end.find("60分钟"), std::string::npos) << end;
  EXPECT_NE(end.find("其余3个相册留到下次继续"), std::string::npos) << end;
  const auto kept = ReadMemberRun();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->AlbumsToGoOn(), (std::vector<std::string>{Album(2), Album(3), Album(4)}));
}

TEST_F(MemberRunStateTest, AStoppedRunGoesOnWithTheAlbumsNotYetDone) {
  host.autoScroll = true;
  host.outcomes[Album(2)] = AlbumPageOutcome::AwaitingAnswer;
  auto run = std::make_unique<MemberRun>(host, [] {});
  host.run = run.get();
  ASSERT_TRUE(RunMainLoopUntil([&] { return host.awaitingJobs.size() == 1; }, 5000));
  run.reset();  // the window closes during the pause after album 2, which awaits an answer
  const auto kept = ReadMemberRun();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->albums.at(1).state, RunAlbumState::AwaitingAnswer);
  EXPECT_EQ(kept->AlbumsToGoOn(), (std::vector<std::string>{Album(2), Album(3), Album(4)}));
  host.outcomes.erase(Album(2));  // read again, it lists what it states by now

  host.opened.clear();
  host.ends.clear();
  host.scrolled.clear();
  host.autoScroll = false;  // unticked at the next start: the run scrolls as it began
  auto goingOn = std::make_unique<MemberRun>(host, *kept, platform::QuitMainLoop);
  RunToItsEnd(goingOn);
  EXPECT_EQ(OpenedAddresses(), (std::vector<std::string>{Album(2), Album(3), Album(4)}));
  EXPECT_EQ(host.scrolled, (std::vector<bool>{true, true, true}));
  EXPECT_NE(platform::GbkToUtf8(host.ends.at(0)).find("完整保存4个相册"), std::string::npos);
}

TEST_F(MemberRunStateTest, NothingChosenOpensNoPage) {
  host.choice.reset();
  auto run = std::make_unique<MemberRun>(host, platform::QuitMainLoop);
  RunToItsEnd(run);
  EXPECT_TRUE(host.opened.empty());
  EXPECT_FALSE(ReadMemberRun());
}

}  // namespace
