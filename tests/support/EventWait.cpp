/*
 * Polls a condition about once a millisecond, dispatching ready main-context events between checks
 * without blocking; a condition already true succeeds even with no time allowed.
 */
#include "tests/support/EventWait.h"

#include <glib.h>

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!condition()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void LetEventsRun(int milliseconds) {
  WaitFor([] { return false; }, milliseconds);
}
