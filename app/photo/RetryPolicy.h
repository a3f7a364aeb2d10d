#pragma once

#include <cstdint>

// The tries a photo gets in all, and the waits before the second, third and
// fourth.
inline constexpr int kPhotoTries = 4;
inline constexpr int kRetryWaitsMs[] = {1000, 2000, 4000};
// A Retry-After up to this long replaces the wait; a longer one leaves the usual wait.
inline constexpr long kMaxRetryAfterSeconds = 60;
// A body longer than this is abandoned.
inline constexpr std::int64_t kMaxPhotoBytes = std::int64_t{1} << 30;
// A transfer that moves fewer bytes than this in kStallMs has stalled.
inline constexpr std::int64_t kStallBytes = 1024;
inline constexpr int kStallMs = 30000;
// A body that has come slower than this on average since its first byte,
// kSlowAfterMs after that byte, is given up too: a crawl of 2 KB every 29 s
// keeps the stall rule quiet but would take hours for one photo.
inline constexpr std::int64_t kSlowBytesPerSecond = 4096;
inline constexpr int kSlowAfterMs = 60000;

// The wait in ms before the try after `failedTries` failed tries: 1 s, 2 s,
// then 4 s, or a Retry-After of up to kMaxRetryAfterSeconds instead, each
// times RetryScale().
int RetryWaitMs(int failedTries, long retryAfterSeconds);

// What the stall rule's times (kStallMs, kSlowAfterMs) are multiplied by: 1,
// unless the environment variable VANTORO_TEST_STALL_SCALE (read once) holds
// a number above 0 and up to 1, which tests set to make the waits short.
double StallScale();

// What every retry wait is multiplied by: 1, unless the environment variable
// VANTORO_TEST_RETRY_SCALE (read once) holds a number from 0 to 1, which
// tests set to make the waits short.
double RetryScale();
