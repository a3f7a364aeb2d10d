// The main loop's building blocks on GLib alone: timers, posted tasks, work
// run off the loop, and cancellation that is exact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "platform/AsyncCall.h"
#include "platform/MainLoop.h"
#include "tests/support/RunLoopAtMost.h"

namespace {

using namespace std::chrono_literals;

class MainLoopTest : public testing::Test {
protected:
  static void SetUpTestSuite() { platform::BindMainLoopThread(); }
};

TEST_F(MainLoopTest, TimersFireInTheOrderOfTheirDelays) {
  std::vector<int> fired;
  std::vector<platform::PendingCall> timers;
  timers.reserve(4);
  for (int ms : {60, 20, 40, 1}) {
    timers.push_back(platform::StartTimer(ms, [&fired, ms] {
      fired.push_back(ms);
      if (fired.size() == 4) platform::QuitMainLoop();
    }));
  }
  EXPECT_TRUE(timers.front().Pending());
  RunLoopAtMost(5000);
  EXPECT_EQ(fired, (std::vector<int>{1, 20, 40, 60}));
  for (const auto& timer : timers) EXPECT_FALSE(timer.Pending());
}

TEST_F(MainLoopTest, CancelledOrDroppedCallsNeverRun) {
  bool cancelledRan = false;
  bool droppedRan = false;
  bool offLoopRan = false;
  std::atomic<bool> workDone{false};
  platform::PendingCall cancelled = platform::StartTimer(1, [&] { cancelledRan = true; });
  platform::StartTimer(1, [&] { droppedRan = true; }).Cancel();
  {
    platform::PendingCall dropped = platform::StartTimer(1, [&] { droppedRan = true; });
  }
  platform::PendingCall offLoop = platform::RunOffLoop<int>(
      [&workDone] {
        std::this_thread::sleep_for(20ms);
        workDone = true;
        return 1;
      },
      [&offLoopRan](int) { offLoopRan = true; });
  cancelled.Cancel();
  EXPECT_FALSE(cancelled.Pending());
  offLoop.Cancel();
  // Long enough for the work to end and its result to be posted back.
  platform::PendingCall end = platform::StartTimer(200, [] { platform::QuitMainLoop(); });
  RunLoopAtMost(5000);
  EXPECT_TRUE(workDone);
  EXPECT_FALSE(cancelledRan);
  EXPECT_FALSE(droppedRan);
  EXPECT_FALSE(offLoopRan);
}

TEST_F(MainLoopTest, TasksPostedFromManyThreadsAllArriveInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kTasksEach = 2000;
  std::vector<int> nextOf(kThreads, 0);
  int outOfOrder = 0;
  int arrived = 0;
  std::vector<std::thread> posters;
  posters.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasksEach; ++i) {
        platform::PostToMainLoop([&, t, i] {
          if (nextOf[t] != i) ++outOfOrder;
          nextOf[t] = i + 1;
          if (++arrived == kThreads * kTasksEach) platform::QuitMainLoop();
        });
      }
    });
  }
  RunLoopAtMost(10000);
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(arrived, kThreads * kTasksEach);
  EXPECT_EQ(outOfOrder, 0);
}

TEST_F(MainLoopTest, WorkRunsOffTheLoopAndItsResultArrivesOnIt) {
  const std::thread::id loopThread = std::this_thread::get_id();
  std::thread::id workThread;
  std::thread::id doneThread;
  std::string result;
  platform::PendingCall call = platform::RunOffLoop<std::string>(
      [&workThread] {
        workThread = std::this_thread::get_id();
        return std::string(100000, 'x');
      },
      [&](std::string text) {
        doneThread = std::this_thread::get_id();
        result = std::move(text);
        platform::QuitMainLoop();
      });
  EXPECT_TRUE(call.Pending());
  RunLoopAtMost(5000);
  EXPECT_FALSE(call.Pending());
  EXPECT_NE(workThread, loopThread);
  EXPECT_EQ(doneThread, loopThread);
  EXPECT_EQ(result.size(), 100000U);
}

// A cancel drops only the completion: the work goes on to its end, and the
// wait at exit waits for it, up to its bound.
TEST_F(MainLoopTest, CancelledWorkRunsToItsEndAndTheWaitAtExitWaitsForIt) {
  struct Case {
    int workMs;
    int waitMs;
    bool ended;  // the work was over when the wait returned
  };
  const Case cases[] = {{200, 5000, true}, {500, 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workMs << " ms of work, waited for " << c.waitMs);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool called = false;
    platform::PendingCall call = platform::RunOffLoop<int>(
        [finished, ms = c.workMs] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          *finished = true;
          return 1;
        },
        [&called](int) { called = true; });
    call.Cancel();
    EXPECT_EQ(platform::WaitForWorkOffLoop(c.waitMs), c.ended);
    EXPECT_EQ(finished->load(), c.ended);
    EXPECT_TRUE(platform::WaitForWorkOffLoop(5000));
    EXPECT_TRUE(finished->load());
    const platform::PendingCall stop = platform::StartTimer(50, [] { platform::QuitMainLoop(); });
    platform::RunMainLoop();
    EXPECT_FALSE(called);
  }
}

// The one asynchronous helper: a completion runs the callback once and never
// after a cancel; a cancel runs the stops and cancels the awaited steps; a
// callback may destroy the PendingCall that owns the call.
TEST_F(MainLoopTest, AnAsyncCallCompletesOnceOrIsCancelledWithItsStepsAndStops) {
  struct Case {
    std::string what;
    bool cancelFirst;
    int completions;
    int calls;  // the callback ran so often
    int stops;  // the stops ran so often
  };
  const Case cases[] = {{"completed twice", false, 2, 1, 0},
                        {"cancelled, then completed", true, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    int stops = 0;
    auto call = platform::AsyncCall<int>::Start([&calls](int value) { calls += value; });
    call->OnCancel([&stops] { ++stops; });
    call->Await(platform::StartTimer(60000, [] {}));
    platform::PendingCall handle = call->Handle();
    if (c.cancelFirst) handle.Cancel();
    for (int i = 0; i < c.completions; ++i) call->Complete(1);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(stops, c.stops);
    EXPECT_FALSE(handle.Pending());
  }
  // The owner goes inside the callback: nothing of the call is touched then.
  auto owner = std::make_unique<platform::PendingCall>();
  auto call = platform::AsyncCall<>::Start([&owner] { owner.reset(); });
  *owner = call->Handle();
  std::weak_ptr<platform::AsyncCall<>> alive = call;
  call->Complete();
  EXPECT_EQ(owner, nullptr);
  call.reset();
  EXPECT_TRUE(alive.expired());
}

TEST_F(MainLoopTest, AQuitBeforeTheLoopRunsEndsTheNextRunAtOnce) {
  platform::QuitMainLoop();
  const auto start = SteadyClock::now();
  RunLoopAtMost(2000);
  EXPECT_LT(SteadyClock::now() - start, 1s);
}

// A timer set from a worker would fire on the main loop while its owner
// still touches it from the worker: where threads are checked (Debug and
// sanitizer builds) the check stops such code at once; elsewhere it costs
// nothing and lets it pass.
TEST(MainLoopDeathTest, CallsOnTheWrongThreadAbortWhereThreadsAreChecked) {
  platform::BindMainLoopThread();
  const auto fromWorker = [] { std::thread([] { platform::ExpectMainLoopThread(); }).join(); };
  if (platform::ThreadChecksOn()) {
    EXPECT_DEATH(fromWorker(), "expected the main loop's thread");
    EXPECT_DEATH(platform::ExpectWorkerThread(), "expected a worker thread");
  } else {
    fromWorker();
    platform::ExpectWorkerThread();
  }
}

}  // namespace
