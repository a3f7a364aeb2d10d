#pragma once

#include <functional>

#include "platform/MainLoop.h"

namespace platform {

// Runs the GUI thread's pending events without blocking, and at most once a
// millisecond: calls in quick succession between two polls return at once.
// Leaves a requested quit pending; does nothing when no event source exists.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
void ProcessPendingEvents();

// Asks RunMainLoop to stop; every wait that dispatches events ends early.
void PostQuit();

// Makes PostQuit call `quit` as well; the main loop sets it when it binds its thread.
void SetQuitHook(std::function<void()> quit);

// True once PostQuit has been called in this process.
bool QuitRequested();

// Dispatches the GUI thread's events until `finished()` holds, the quit is
// requested, or `idleTimeoutMs` pass without any event; true when finished.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
bool DispatchEventsUntil(const std::function<bool()>& finished, int idleTimeoutMs);

// Dispatches the GUI thread's events for `ms` milliseconds, ending early once
// `stop()` holds (tested after every event) or the quit is requested; true
// when the whole time passed.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
bool WaitLettingEventsRun(int ms, const std::function<bool()>& stop);

// Wakes DispatchEventsUntil from any thread so that it tests its condition again.
void WakeEventLoop();

}  // namespace platform
