// The pace of each host: how many photos and tries may run, the pause a
// Retry-After asks for, and the stop a long one asks for; and the turns of a
// job's photos, in which a host that may not start holds back no other.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/HostPace.h"
#include "app/job/PhotoTurns.h"
#include "platform/GbkLiteral.h"

namespace {

using Clock = SteadyClock;
using http::FetchFailure;
using std::chrono::seconds;

const std::string kHost = "photos.example:80";
const SteadyClock::time_point kStart = SteadyClock::time_point{} + std::chrono::hours(1);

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
      {"a photo", 6, {200}, 6},
      {"a missing photo", 6, {404}, 6},
      {"a server error", 6, {500}, 6},
      {"too many requests", 1, {429}, 1},
      {"service unavailable", 1, {503}, 1},
      {"refused, alone", 1, {0, FetchFailure::Connect}, 1},
      {"reset, alone", 1, {0, FetchFailure::Broken}, 1},
      {"stalled, alone", 1, {0, FetchFailure::Stalled}, 6},
      {"stalled beside another", 2, {0, FetchFailure::Stalled}, 1},
      {"handshake failed beside another", 3, {0, FetchFailure::Tls}, 1},
      {"cut short beside another", 2, {200, FetchFailure::CutShort}, 1},
      {"too large beside another", 6, {200, FetchFailure::TooLarge}, 6},
      {"invalid address beside another", 2, {0, FetchFailure::InvalidAddress}, 6},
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

  // One try gets a 503: the host takes one at a time from now on. The five
  // still running hold it; a photo waiting for its retry counts as in
  // flight, so no new photo starts until all six have ended.
  http::FetchOutcome busy;
  busy.status = 503;
  pace.TryEnded(kHost, busy, kStart);
  EXPECT_FALSE(pace.MayStartTry(kHost, kStart));
  for (int i = 0; i < kPhotosPerHost - 1; ++i) pace.TryEnded(kHost, {}, kStart);
  EXPECT_TRUE(pace.MayStartTry(kHost, kStart));
  EXPECT_FALSE(pace.MayStartPhoto(kHost, kStart));
  for (int i = 0; i < kPhotosPerHost - 1; ++i) pace.PhotoEnded(kHost);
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
    SteadyClock::time_point pausedUntil;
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

// Ends one try of `host` with `status` and Retry-After `retryAfter` at kStart.
void AnswerOnce(HostPace& pace, const std::string& host, long status, long retryAfter = -1) {
  http::FetchOutcome outcome;
  outcome.status = status;
  outcome.retryAfterSeconds = retryAfter;
  pace.TryStarted(host);
  pace.TryEnded(host, outcome, kStart);
}

// Takes turns at `now` until none may start, each started with the host as
// the job starts it; their numbers.
std::vector<int> TakeAll(PhotoTurns& turns, HostPace& pace, SteadyClock::time_point now) {
  std::vector<int> taken;
  while (auto turn = turns.TakeNext(pace, now)) {
    pace.PhotoStarted(turn->host);
    pace.TryStarted(turn->host);
    taken.push_back(turn->number);
  }
  return taken;
}

const std::string kSlow = "slow.example:80";
const std::string kFast = "fast.example:80";

// Photo addresses on the hosts named by each letter: s for slow.example,
// f for fast.example, S for slow.example written with another case and port.
std::vector<std::string> Addresses(std::string_view hosts) {
  std::vector<std::string> addresses;
  for (const char host : hosts) {
    const std::string n = std::to_string(addresses.size() + 1);
    addresses.push_back(host == 'f'   ? "http://fast.example/p/" + n + ".jpg"
                        : host == 's' ? "http://slow.example/p/" + n + ".jpg?size=big"
                                      : "http://SLOW.Example:80/p/" + n + ".jpg");
  }
  return addresses;
}

std::vector<int> Numbers(int from, int to) {
  std::vector<int> numbers;
  for (int n = from; n <= to; ++n) numbers.push_back(n);
  return numbers;
}

TEST(PhotoTurnsTest, APhotoWhoseHostMayNotStartIsPassedOverForAnotherHosts) {
  struct Case {
    const char* name;
    std::string hosts;  // of photos 1, 2, …, as Addresses() reads them
    std::vector<int> toFetch;
    std::function<void(HostPace&)> before;
    std::vector<int> taken;  // until none may start
  };
  const Case cases[] = {
      {"free hosts: page order", "sfsf", Numbers(1, 4), [](HostPace&) {}, {1, 2, 3, 4}},
      {"a host at its limit waits, the other goes on",
       "ssssssssff",
       Numbers(1, 10),
       [](HostPace&) {},
       {1, 2, 3, 4, 5, 6, 9, 10}},
      {"a paused host is passed over",
       "sfsfsf",
       Numbers(1, 6),
       [](HostPace& pace) { AnswerOnce(pace, kSlow, 503, 5); },
       {2, 4, 6}},
      {"a host down to one at a time",
       "ssfsf",
       Numbers(1, 5),
       [](HostPace& pace) { AnswerOnce(pace, kSlow, 503); },
       {1, 3, 5}},
      {"a host written two ways is one host",
       "sSfSf",
       Numbers(1, 5),
       [](HostPace& pace) { AnswerOnce(pace, kSlow, 429, 5); },
       {3, 5}},
      {"only the photos to fetch", "sfsfsf", {2, 3, 6}, [](HostPace&) {}, {2, 3, 6}},
      {"none to fetch", "sf", {}, [](HostPace&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> addresses = Addresses(c.hosts);
    HostPace pace;
    c.before(pace);
    PhotoTurns turns(c.toFetch, [&](int n) { return std::string_view(addresses.at(n - 1)); });
    EXPECT_EQ(TakeAll(turns, pace, kStart), c.taken);
    EXPECT_EQ(turns.Empty(), c.taken.size() == c.toFetch.size());
  }
}

TEST(PhotoTurnsTest, PhotosPassedOverStartInPageOrderOnceTheirHostMay) {
  const std::vector<std::string> addresses = Addresses("sfsfsfs");
  HostPace pace;
  AnswerOnce(pace, kSlow, 503, 5);
  PhotoTurns turns(Numbers(1, 7), [&](int n) { return std::string_view(addresses.at(n - 1)); });
  EXPECT_EQ(TakeAll(turns, pace, kStart), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(turns.NextPauseEnd(pace, kStart), kStart + seconds(5));

  // The pause over, the slow host takes one at a time, lowest number first,
  // and the fast host's photos have ended meanwhile.
  const SteadyClock::time_point later = kStart + seconds(5);
  for (int i = 0; i < 3; ++i) {
    pace.TryEnded(kFast, {}, later);
    pace.PhotoEnded(kFast);
  }
  EXPECT_EQ(turns.NextPauseEnd(pace, later), SteadyClock::time_point::max());
  for (const int expected : {1, 3, 5, 7}) {
    EXPECT_EQ(TakeAll(turns, pace, later), std::vector<int>{expected});
    pace.TryEnded(kSlow, {}, later);
    pace.PhotoEnded(kSlow);
  }
  EXPECT_TRUE(turns.Empty());
}

TEST(PhotoTurnsTest, PhotosOfAStoppedHostAreTakenOutWhileTheOthersGoOn) {
  const std::vector<std::string> addresses = Addresses("sfSfsf");
  HostPace pace;
  AnswerOnce(pace, kSlow, 503, 3600);
  PhotoTurns turns(Numbers(1, 6), [&](int n) { return std::string_view(addresses.at(n - 1)); });
  EXPECT_EQ(TakeAll(turns, pace, kStart), (std::vector<int>{2, 4, 6}));
  EXPECT_FALSE(turns.Empty());
  std::vector<int> stopped;
  for (const PhotoTurns::Turn& turn : turns.TakeStopped(pace)) {
    EXPECT_EQ(turn.host, kSlow);
    stopped.push_back(turn.number);
  }
  EXPECT_EQ(stopped, (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE(turns.Empty());
}

}  // namespace
