#include "platform/Events.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <utility>

namespace platform {
namespace {

std::atomic<bool> quitRequested{false};
std::function<void()> quitHook;

// Polling GLib costs about a microsecond and a half even when nothing is
// queued; text cutting lets events run after every piece it finds, so an
// unthrottled poll would dominate the cut of a large page.
constexpr auto kPollInterval = std::chrono::milliseconds(1);
std::chrono::steady_clock::time_point lastPoll{};

// Bounds one pass, so that a source that is always ready cannot hold it forever.
constexpr int kMaxDispatchesPerPass = 1000;

gboolean OnIdleTimeout(gpointer expired) {
  *static_cast<bool*>(expired) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

void ProcessPendingEvents() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPoll < kPollInterval) return;
  lastPoll = now;
  for (int i = 0; i < kMaxDispatchesPerPass && !QuitRequested(); ++i) {
    if (!g_main_context_pending(nullptr)) break;
    g_main_context_iteration(nullptr, FALSE);
  }
}

void PostQuit() {
  quitRequested = true;
  if (quitHook) quitHook();
  WakeEventLoop();
}

void SetQuitHook(std::function<void()> quit) { quitHook = std::move(quit); }

bool QuitRequested() { return quitRequested; }

bool DispatchEventsUntil(const std::function<bool()>& finished, int idleTimeoutMs) {
  while (!finished()) {
    if (QuitRequested()) return false;
    bool expired = false;
    const guint timer = g_timeout_add(static_cast<guint>(idleTimeoutMs), OnIdleTimeout, &expired);
    g_main_context_iteration(nullptr, TRUE);
    if (expired) return finished();
    g_source_remove(timer);
  }
  return true;
}

bool WaitLettingEventsRun(int ms, const std::function<bool()>& stop) {
  bool expired = ms <= 0;
  const guint timer = expired ? 0 : g_timeout_add(static_cast<guint>(ms), OnIdleTimeout, &expired);
  while (!expired && !QuitRequested() && !stop()) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return expired && !QuitRequested();
}

void WakeEventLoop() { g_main_context_wakeup(nullptr); }

}  // namespace platform
