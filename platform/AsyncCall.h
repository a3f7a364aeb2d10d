#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/MainLoop.h"

namespace platform {

// One asynchronous call on its way from its source (an engine's answer, a
// D-Bus reply, a closed box, a chain of steps) to the caller's callback on
// the main loop: the part GLib's GTask plays. It has
// - an owner: the caller's PendingCall from Handle() owns the call until it
//   completes or is cancelled; a source that answers later holds it too,
//   through a shared_ptr (Share() below for a C callback's user data);
// - a cancellable: a cancel, by the caller's Cancel() or by dropping its
//   PendingCall, runs the stops added with OnCancel (cancel a GCancellable,
//   destroy a box), cancels the steps it awaits and drops the callback;
// - a completion: Complete() calls the callback at most once, and not after
//   a cancel.
// Two rules carry the safety:
// 1. Complete() moves the callback out of the call, and the steps and stops
//    with it, before it claims the call and calls the callback: the callback
//    may destroy its owner, with the PendingCall and what holds this call,
//    and nothing of the call is touched once the callback runs.
// 2. A cancel stops only what can be stopped. Work handed to RunOffLoop runs
//    to its end on its worker after a cancel (only its completion is
//    dropped), and may go on changing a folder while the program exits:
//    main waits for it with WaitForWorkOffLoop before it returns.
// Main loop only. Example: a box's call OnCancel(destroy the box) and
// Complete() from its "response" handler.
template <typename... Values>
class AsyncCall : public std::enable_shared_from_this<AsyncCall<Values...>> {
public:
  using Done = std::function<void(Values...)>;

  // A call whose completion runs `done`.
  static std::shared_ptr<AsyncCall> Start(Done done) {
    auto call = std::shared_ptr<AsyncCall>(new AsyncCall());
    call->done_ = std::move(done);
    return call;
  }

  // The caller's handle, which owns the call until it completes: dropping it
  // or Cancel() cancels the call.
  [[nodiscard]] PendingCall Handle() {
    return {link_, [held = this->shared_from_this()] { held->Cancelled(); }};
  }

  // Runs `stop` once if the caller cancels before the completion.
  void OnCancel(std::function<void()> stop) { stops_.push_back(std::move(stop)); }

  // Keeps a step the call waits for (a timer, an engine's answer, work off
  // the loop): cancelled with the call, and dropped at the completion.
  void Await(PendingCall step) { steps_.push_back(std::move(step)); }

  // True while neither completed nor cancelled.
  [[nodiscard]] bool Wanted() const { return link_.Wanted(); }

  // Calls the callback with `values`, unless the call was completed or
  // cancelled before.
  void Complete(Values... values) {
    auto done = std::move(done_);
    done_ = nullptr;
    auto steps = std::move(steps_);
    steps_.clear();
    auto stops = std::move(stops_);
    stops_.clear();
    if (!link_.Claim()) return;
    // The steps still waiting (a time-out, say) are not wanted any more.
    for (PendingCall& step : steps) step.Cancel();
    if (done) done(std::move(values)...);
  }

private:
  AsyncCall() = default;

  // The caller cancelled: stop what can be stopped, drop the callback.
  void Cancelled() {
    done_ = nullptr;
    auto steps = std::move(steps_);
    steps_.clear();
    auto stops = std::move(stops_);
    stops_.clear();
    for (const auto& stop : stops) stop();
    for (PendingCall& step : steps) step.Cancel();
  }

  CallLink link_ = CallLink::New();
  Done done_;
  std::vector<PendingCall> steps_;
  std::vector<std::function<void()>> stops_;
};

// A heap copy of `shared`, for the user data of a C callback that holds a
// call's source until it answers; TakeShare() gives it back and frees the
// copy. Example: g_dbus_connection_call(…, OnReply, Share(show)).
template <typename T>
void* Share(const std::shared_ptr<T>& shared) {
  return new std::shared_ptr<T>(shared);
}
template <typename T>
std::shared_ptr<T> TakeShare(void* share) {
  const std::unique_ptr<std::shared_ptr<T>> owned(static_cast<std::shared_ptr<T>*>(share));
  return *owned;
}

}  // namespace platform
