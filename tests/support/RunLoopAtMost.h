#pragma once

#include <gtest/gtest.h>

#include "platform/MainLoop.h"

// Runs the program's main loop until a test's callback quits it, failing
// when that takes more than `ms`.
inline void RunLoopAtMost(int ms) {
  bool expired = false;
  platform::PendingCall guard = platform::StartTimer(ms, [&expired] {
    expired = true;
    platform::QuitMainLoop();
  });
  platform::RunMainLoop();
  EXPECT_FALSE(expired) << "the loop was not quit within " << ms << " ms";
}
