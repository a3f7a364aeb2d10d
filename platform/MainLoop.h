#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace platform {

// The callback's side of a PendingCall, for implementers: the code that
// finally calls the user's callback holds it and asks it first. Main loop only.
class CallLink {
public:
  // A link to a new, outstanding call.
  static CallLink New();
  // True when the call is still wanted: it then counts as finished, so that
  // a later Cancel does nothing. False after a cancel or a first Claim.
  bool Claim();
  // True while neither cancelled nor claimed.
  [[nodiscard]] bool Wanted() const;

private:
  friend class PendingCall;
  struct State;
  explicit CallLink(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// A callback due later on the main loop (timer, engine answer, finished fetch,
// closed box). Move-only. Destroying it or Cancel() means the callback never
// runs and the underlying call is stopped where it can be.
class PendingCall {
public:
  PendingCall();  // empty: nothing pending
  // For implementers that keep the call themselves and call Finished().
  explicit PendingCall(std::function<void()> cancel);
  // For implementers whose callback claims `link` before it calls the user's.
  PendingCall(const CallLink& link, std::function<void()> cancel);
  PendingCall(PendingCall&& other) noexcept;
  PendingCall& operator=(PendingCall&& other) noexcept;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall();  // = Cancel()

  // Stops the call unless it has finished; its callback never runs.
  void Cancel();
  // Outstanding: not cancelled, callback not yet run.
  [[nodiscard]] bool Pending() const;
  // The callback has run: Cancel becomes a no-op.
  void Finished();

private:
  std::shared_ptr<CallLink::State> state_;
};

// Runs the one main loop of the program until QuitMainLoop. A quit asked for
// while no loop runs makes the next RunMainLoop return at once.
void RunMainLoop();

// RunMainLoop returns once the current handler has returned.
void QuitMainLoop();

// Queues `task` to run on the main loop, in the order posted; any thread.
void PostToMainLoop(std::function<void()> task);

// Calls `task` on the main loop soon, unless cancelled first: for an answer
// that is known at once but must not reach the caller before it returns.
[[nodiscard]] PendingCall CallSoon(std::function<void()> task);

// Calls `done` once on the main loop after `ms` milliseconds.
[[nodiscard]] PendingCall StartTimer(int ms, std::function<void()> done);

// Makes the calling thread the main loop's thread; the toolkit calls it when
// it starts, RunMainLoop when no thread is bound yet.
void BindMainLoopThread();

// True in builds with thread checks: Debug and sanitizer builds.
[[nodiscard]] bool ThreadChecksOn();

// Aborts, in builds with thread checks, when called off the main loop's thread.
void ExpectMainLoopThread();

// Aborts, in builds with thread checks, when called on the main loop's thread.
void ExpectWorkerThread();

// Counts one work of RunOffLoop from before its thread starts until it has
// handed its result over, for WaitForWorkOffLoop.
// Moving it moves the count along.
class WorkOffLoopCount {
public:
  WorkOffLoopCount();
  ~WorkOffLoopCount();
  WorkOffLoopCount(WorkOffLoopCount&& other) noexcept
      : counted_(std::exchange(other.counted_, false)) {}
  WorkOffLoopCount& operator=(WorkOffLoopCount&&) = delete;
  WorkOffLoopCount(const WorkOffLoopCount&) = delete;
  WorkOffLoopCount& operator=(const WorkOffLoopCount&) = delete;

private:
  bool counted_ = true;
};

// Runs work() on a worker thread, then done(result) on the main loop unless
// cancelled. `done` is kept and destroyed on the main loop only. A cancel
// drops only `done`: work() runs to its end (see platform/AsyncCall.h).
template <typename T>
[[nodiscard]] PendingCall RunOffLoop(std::function<T()> work, std::function<void(T)> done) {
  CallLink link = CallLink::New();
  auto answer = std::make_shared<std::function<void(T)>>(std::move(done));
  std::thread([link, answer, work = std::move(work), counted = WorkOffLoopCount()]() mutable {
    ExpectWorkerThread();
    T result = work();
    PostToMainLoop([link, answer, result = std::move(result)]() mutable {
      auto callback = std::move(*answer);
      if (link.Claim() && callback) callback(std::move(result));
    });
  }).detach();
  return {link, [answer] { *answer = nullptr; }};
}

// Waits, at most `ms`, until every work handed to RunOffLoop has ended,
// cancelled or not; true when none runs. Main calls it once the main loop
// has returned, so that no worker is still changing an album folder when
// the process exits.
bool WaitForWorkOffLoop(int ms);

}  // namespace platform
