#pragma once

#include <functional>

// Lets the GUI thread's events run until `condition` holds; false when it
// did not within `timeoutMs`.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 15000);

// Lets events run for a while, for checks that something does not happen.
void LetEventsRun(int milliseconds);
