// The pace of each host: how many photos and tries may run, the pause a
// Retry-After asks for, and the stop a long one asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/job/HostPace.h"
#include "platform/GbkLiteral.h"

namespace {

using Clock = HostPace::Clock;
using http::FetchFailure;
using std::chrono::seconds;

const std::string kHost = "photos.example:80";
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

struct Try {
  long status = 200;
  FetchFailure failure = FetchFailure::None;
  long retryAfter = -1;
};

TEST(HostPaceTest, TheHostStepsDownForGoodOnItsFirstPushBack) {
  struct Case {
    const char* name;
    int running;  // tries of the host running when the last one ends
    Try last;
    int limit;
  };
  const Case cases[] = {
      {"a photo", 4, {200}, 4},
      {"a missing photo", 4, {404}, 4},
      {"a server error", 4, {500}, 4},
      {"too many requests", 1, {429}, 1},
      {"service unavailable", 1, {503}, 1},
      {"refused, alone", 1, {0, FetchFailure::Connect}, 1},
      {"reset, alone", 1, {0, FetchFailure::Broken}, 1},
      {"stalled, alone", 1, {0, FetchFailure::Stalled}, 4},
      {"stalled beside another", 2, {0, FetchFailure::Stalled}, 1},
      {"handshake failed beside another", 3, {0, FetchFailure::Tls}, 1},
      {"cut short beside another", 2, {200, FetchFailure::CutShort}, 1},
      {"too large beside another", 4, {200, FetchFailure::TooLarge}, 4},
      {"invalid address beside another", 2, {0, FetchFailure::InvalidAddress}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostPace pace;
    for (int i = 0; i < c.running; ++i) {
      pace.PhotoStarted(kHost);
      pace.TryStarted(kHost);
    }
    http::FetchOutcome outcome;
    outcome.status = c.last.status;
    outcome.failure = c.last.failure;
    pace.TryEnded(kHost, outcome, kStart);
    pace.PhotoEnded(kHost);
    EXPECT_EQ(pace.Limit(kHost), c.limit);
    EXPECT_EQ(pace.Limit("other.example:80"), kPhotosPerHost);

    // The step down lasts: a later good answer does not lift it.
    pace.TryStarted(kHost);
    pace.TryEnded(kHost, {}, kStart);
    EXPECT_EQ(pace.Limit(kHost), c.limit);
  }
}

TEST(HostPaceTest, PhotosAndTriesStartOnlyUnderTheLimit) {
  HostPace pace;
  for (int i = 0; i < kPhotosPerHost; ++i) {
    ASSERT_TRUE(pace.MayStartPhoto(kHost, kStart)) << i;
    pace.PhotoStarted(kHost);
    pace.TryStarted(kHost);
  }
  EXPECT_FALSE(pace.MayStartPhoto(kHost, kStart));
  EXPECT_FALSE(pace.MayStartTry(kHost, kStart));
  EXPECT_TRUE(pace.MayStartPhoto("other.example:80", kStart));

  // One try gets a 503: the host takes one at a time from now on. The three
  // still running hold it; a photo waiting for its retry counts as in
  // flight, so no new photo starts until all four have ended.
  http::FetchOutcome busy;
  busy.status = 503;
  pace.TryEnded(kHost, busy, kStart);
  EXPECT_FALSE(pace.MayStartTry(kHost, kStart));
  for (int i = 0; i < 3; ++i) pace.TryEnded(kHost, {}, kStart);
  EXPECT_TRUE(pace.MayStartTry(kHost, kStart));
  EXPECT_FALSE(pace.MayStartPhoto(kHost, kStart));
  for (int i = 0; i < 3; ++i) pace.PhotoEnded(kHost);
  EXPECT_FALSE(pace.MayStartPhoto(kHost, kStart));
  pace.PhotoEnded(kHost);
  EXPECT_TRUE(pace.MayStartPhoto(kHost, kStart));
  pace.PhotoStarted(kHost);
  EXPECT_FALSE(pace.MayStartPhoto(kHost, kStart));
}

TEST(HostPaceTest, RetryAfterPausesTheHostOrStopsIt) {
  struct Case {
    const char* name;
    std::vector<Try> tries;
    Clock::time_point pausedUntil;
    long stoppedFor;
  };
  const Case cases[] = {
      {"no Retry-After", {{503}}, {}, -1},
      {"a pause", {{503, FetchFailure::None, 5}}, kStart + seconds(5), -1},
      {"the longest pause", {{429, FetchFailure::None, 60}}, kStart + seconds(60), -1},
      {"zero", {{503, FetchFailure::None, 0}}, {}, -1},
      {"on a photo it means nothing", {{200, FetchFailure::None, 30}}, {}, -1},
      {"the later end wins",
       {{503, FetchFailure::None, 30}, {503, FetchFailure::None, 2}},
       kStart + seconds(30),
       -1},
      {"an hour", {{503, FetchFailure::None, 3600}}, {}, 3600},
      {"just past the pause", {{503, FetchFailure::None, 61}}, {}, 61},
      {"the longer ask wins",
       {{503, FetchFailure::None, 7200}, {429, FetchFailure::None, 120}},
       {},
       7200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostPace pace;
    for (const Try& t : c.tries) {
      http::FetchOutcome outcome;
      outcome.status = t.status;
      outcome.failure = t.failure;
      outcome.retryAfterSeconds = t.retryAfter;
      pace.TryStarted(kHost);
      pace.TryEnded(kHost, outcome, kStart);
    }
    EXPECT_EQ(pace.PausedUntil(kHost), c.pausedUntil);
    EXPECT_EQ(pace.StoppedFor(kHost), c.stoppedFor);
    const bool paused = c.pausedUntil > kStart;
    const bool free = !paused && c.stoppedFor < 0;
    EXPECT_EQ(pace.MayStartTry(kHost, kStart), free);
    EXPECT_EQ(pace.MayStartPhoto(kHost, kStart), free);
    if (paused) {
      EXPECT_FALSE(pace.MayStartTry(kHost, c.pausedUntil - seconds(1)));
      EXPECT_TRUE(pace.MayStartTry(kHost, c.pausedUntil));
    }
    // A stop holds for the job, whatever the time, and goes with it.
    EXPECT_EQ(pace.MayStartTry(kHost, kStart + std::chrono::hours(5)), c.stoppedFor < 0);
    pace.ForgetStops();
    EXPECT_EQ(pace.StoppedFor(kHost), -1);
    EXPECT_TRUE(pace.MayStartTry(kHost, kStart + std::chrono::hours(5)));
  }
}

TEST(HostPaceTest, HostKeyNamesHostAndPort) {
  struct Case {
    const char* address;
    const char* key;
  };
  const Case cases[] = {
      {"http://photos.example/1.jpg", "photos.example:80"},
      {"https://photos.example/1.jpg", "photos.example:443"},
      {"http://Photos.EXAMPLE:8080/a?b=1", "photos.example:8080"},
      {"https://photos.example:80/1.jpg", "photos.example:80"},
      {"http://user:secret@photos.example/1.jpg", "photos.example:80"},
      {"http://[::1]:8443/1.jpg", "[::1]:8443"},
      {"http://127.0.0.1:9/", "127.0.0.1:9"},
      {"not an address", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(HostKey(c.address), c.key);
  }
}

TEST(HostPaceTest, TheCauseLineNamesWholeMinutesNeverSoonerThanAskedAndNoMoreThanADay) {
  struct Case {
    long seconds;
    const char* text;
  };
  const Case cases[] = {
      {3600, "服务器要求60分钟后再试"},         {61, "服务器要求2分钟后再试"},
      {120, "服务器要求2分钟后再试"},           {121, "服务器要求3分钟后再试"},
      {86400, "服务器要求1440分钟后再试"},      {86401, "服务器要求1天以上后再试"},
      {99999999999, "服务器要求1天以上后再试"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(ServerAskedLaterText(c.seconds), platform::Utf8ToGbk(c.text));
  }
}

}  // namespace
