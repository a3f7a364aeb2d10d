/*
 * Runs the program's GLib main loop and brings callbacks to it from timers, posted tasks and
 * worker threads. A CallLink and its PendingCall share one State, whose outstanding flag is
 * cleared by whichever comes first, Claim, Finished or Cancel, so a callback and its cancellation
 * exclude each other. That flag has no lock and is kept to the main loop's thread. Other threads
 * enter through PostToMainLoop, whose queue has its own mutex. A separate count under workLock
 * lets WaitForWorkOffLoop see when the workers have ended.
 */
#include "platform/MainLoop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform {

struct CallLink::State {
  bool outstanding = true;
  std::function<void()> cancel;
};

CallLink::CallLink(std::shared_ptr<State> state) : state_(std::move(state)) {}

CallLink CallLink::New() { return CallLink(std::make_shared<State>()); }

bool CallLink::Claim() {
  ExpectMainLoopThread();
  if (!state_->outstanding) return false;
  state_->outstanding = false;
  state_->cancel = nullptr;
  return true;
}

bool CallLink::Wanted() const { return state_->outstanding; }

PendingCall::PendingCall() = default;

PendingCall::PendingCall(std::function<void()> cancel)
    : state_(std::make_shared<CallLink::State>()) {
  state_->cancel = std::move(cancel);
}

PendingCall::PendingCall(const CallLink& link, std::function<void()> cancel) : state_(link.state_) {
  if (state_->outstanding) state_->cancel = std::move(cancel);
}

PendingCall::PendingCall(PendingCall&& other) noexcept = default;

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
  if (this != &other) {
    Cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

PendingCall::~PendingCall() { Cancel(); }

void PendingCall::Cancel() {
  if (!state_) return;
  ExpectMainLoopThread();
  // The local keeps the state alive while the stop runs and leaves this object empty, so a nested
  // Cancel returns at once.
  const auto state = std::move(state_);
  if (!state->outstanding) return;
  state->outstanding = false;
  // Taken out first: the stop may destroy what holds this call.
  const auto cancel = std::move(state->cancel);
  state->cancel = nullptr;
  if (cancel) cancel();
}

bool PendingCall::Pending() const { return state_ && state_->outstanding; }

void PendingCall::Finished() {
  if (!state_) return;
  state_->outstanding = false;
  state_->cancel = nullptr;
}

namespace {

std::atomic<std::thread::id> mainThread{};
GMainLoop* runningLoop = nullptr;
bool quitPending = false;

// Tasks posted from any thread wait here, under the lock, until the one
// drain source runs them on the main loop; the lock is what orders the
// hand-over for the poster and the main loop alike.
std::mutex postLock;
std::deque<std::function<void()>> postedTasks;
bool drainScheduled = false;

gboolean DrainPostedTasks(gpointer /*unused*/) {
  std::deque<std::function<void()>> tasks;
  {
    const std::lock_guard guard(postLock);
    // The swap lets tasks run without the lock, so a task may itself post. If A and B are queued
    // and A posts C, this pass runs A and B, and C schedules a new drain.
    tasks.swap(postedTasks);
    drainScheduled = false;
  }
  for (auto& task : tasks) {
    // A task left behind by a throwing one would never run; the loop goes on.
    try {
      task();
    } catch (...) {
      std::fputs("a task posted to the main loop threw\n", stderr);
    }
  }
  return G_SOURCE_REMOVE;
}

struct TimerData {
  CallLink link;
  std::function<void()> done;
};

gboolean OnTimer(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  // Claim comes first and drops the stop, so a callback that destroys its own PendingCall does not
  // remove the source that is running it.
  if (timer->link.Claim()) timer->done();
  return G_SOURCE_REMOVE;
}

void DeleteTimer(gpointer data) { delete static_cast<TimerData*>(data); }

[[noreturn]] void WrongThread(const char* expected) {
  std::fprintf(stderr, "thread check failed: expected %s\n", expected);
  std::abort();
}

}  // namespace

void RunMainLoop() {
  BindMainLoopThread();
  ExpectMainLoopThread();
  if (runningLoop) WrongThread("no main loop running already");
  if (quitPending) {
    quitPending = false;
    return;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  runningLoop = loop;
  g_main_loop_run(loop);
  runningLoop = nullptr;
  g_main_loop_unref(loop);
}

void QuitMainLoop() {
  ExpectMainLoopThread();
  if (runningLoop) {
    g_main_loop_quit(runningLoop);
  } else {
    quitPending = true;
  }
}

void PostToMainLoop(std::function<void()> task) {
  const std::lock_guard guard(postLock);
  postedTasks.push_back(std::move(task));
  if (!drainScheduled) {
    drainScheduled = true;
    // Default priority puts posted tasks level with timers rather than behind them, as an idle
    // source's usual priority would.
    g_idle_add_full(G_PRIORITY_DEFAULT, DrainPostedTasks, nullptr, nullptr);
  }
}

PendingCall CallSoon(std::function<void()> task) {
  CallLink link = CallLink::New();
  auto kept = std::make_shared<std::function<void()>>(std::move(task));
  PostToMainLoop([link, kept]() mutable {
    auto call = std::move(*kept);
    *kept = nullptr;
    if (link.Claim() && call) call();
  });
  // The queued task cannot be taken back, so a cancel empties the shared holder: the user's
  // function is released now, and the queued lambda later fails to claim the link.
  return {link, [kept] { *kept = nullptr; }};
}

PendingCall StartTimer(int ms, std::function<void()> done) {
  ExpectMainLoopThread();
  CallLink link = CallLink::New();
  const guint source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max(ms, 0)), OnTimer,
                         new TimerData{link, std::move(done)}, DeleteTimer);
  return {link, [source] { g_source_remove(source); }};
}

namespace {

std::mutex workLock;
std::condition_variable workEnded;
int worksRunning = 0;

}  // namespace

WorkOffLoopCount::WorkOffLoopCount() {
  const std::lock_guard guard(workLock);
  ++worksRunning;
}

WorkOffLoopCount::~WorkOffLoopCount() {
  // A moved-from count was handed to the new object, so one work is subtracted once however often
  // its count is moved.
  if (!counted_) return;
  {
    const std::lock_guard guard(workLock);
    --worksRunning;
  }
  workEnded.notify_all();
}

bool WaitForWorkOffLoop(int ms) {
  std::unique_lock guard(workLock);
  // The condition is tested before any wait, so 0 or a negative `ms` only asks whether workers are
  // running; a timeout returns false if some still are.
  return workEnded.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                            [] { return worksRunning == 0; });
}

void BindMainLoopThread() {
  std::thread::id unbound{};
  // Only the first bind takes effect, as the exchange needs the empty id; until then
  // ExpectMainLoopThread passes on any thread.
  mainThread.compare_exchange_strong(unbound, std::this_thread::get_id());
}

bool ThreadChecksOn() {
#ifdef VANTORO_THREAD_CHECKS
  return true;
#else
  return false;
#endif
}

void ExpectMainLoopThread() {
#ifdef VANTORO_THREAD_CHECKS
  const std::thread::id bound = mainThread.load();
  if (bound != std::thread::id{} && bound != std::this_thread::get_id())
    WrongThread("the main loop's thread");
#endif
}

void ExpectWorkerThread() {
#ifdef VANTORO_THREAD_CHECKS
  if (mainThread.load() == std::this_thread::get_id()) WrongThread("a worker thread");
#endif
}

}  // namespace platform
