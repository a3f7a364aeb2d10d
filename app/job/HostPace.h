#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/photo/RetryPolicy.h"
#include "base/Clock.h"
#include "http/HttpFetch.h"

// Photos of one host that may be in flight at once while the host keeps up:
// as many as the embedded browser's own network session opens to one host.
inline constexpr int kPhotosPerHost = 6;
// A Retry-After up to this long pauses the host, as it replaces a photo's
// retry wait; a longer one stops the job's fetching from it.
inline constexpr long kLongestHostPauseSeconds = kMaxRetryAfterSeconds;

// The host and port an address is fetched from, as "host:port" with the host
// in lower case and the port defaulting to the scheme's; empty when the
// address names no host. Example: HostKey("https://Img.Example.com/1.jpg")
// == "img.example.com:443".
std::string HostKey(std::string_view address);

// The cause line of photos left unfetched because their host asked for a rest
// of `seconds`, in GBK, in whole minutes rounded up so that it never names a
// time sooner than the host asked for, and above a day only as
// "服务器要求1天以上后再试". Example: 3600 gives "服务器要求60分钟后再试", 61 gives
// "服务器要求2分钟后再试".
std::string ServerAskedLaterText(long seconds);

// How fast each host is fetched from, for the program's run, keyed by
// HostKey. A host starts at kPhotosPerHost photos and tries at once and drops
// to 1 for good on its first 429 or 503, a refused or reset connection, or a
// connection that fails while another try to it runs. A Retry-After of up to
// kLongestHostPauseSeconds pauses every try to the host until then (times
// RetryScale()); a longer one stops the host until ForgetStops(). Time is
// passed in, never read. The program has one, which every album job uses
// and which outlives them (app/window/ProgramJobs.h).
class HostPace {
public:
  // Photos or tries of the host that may run at once: kPhotosPerHost or 1.
  int Limit(std::string_view host) const;

  // True when a new photo of the host may start now: fewer photos in flight
  // than the limit, and a try may start.
  bool MayStartPhoto(std::string_view host, SteadyClock::time_point now) const;

  // True when a try (a photo's first or a retry) may start now: fewer tries
  // running than the limit, no pause running at `now`, the host not stopped.
  bool MayStartTry(std::string_view host, SteadyClock::time_point now) const;

  // The end of the host's pause, for a timer; SteadyClock::time_point{} when it
  // never paused.
  SteadyClock::time_point PausedUntil(std::string_view host) const;

  // The Retry-After in seconds of a host that asked for more than
  // kLongestHostPauseSeconds; -1 while it is not stopped.
  long StoppedFor(std::string_view host) const;

  // A photo of the host joins or leaves the set in flight.
  void PhotoStarted(std::string_view host);
  void PhotoEnded(std::string_view host);

  // A try of a photo of the host starts; it ends with `outcome` at `now`.
  void TryStarted(std::string_view host);
  void TryEnded(std::string_view host, const http::FetchOutcome& outcome,
                SteadyClock::time_point now);

  // Lifts every stop, for the next job; limits and pauses stay.
  void ForgetStops();

  // How often a host has pushed back so far (a 429 or 503, a refused
  // connection, ...), for those who slow down beside the photos.
  [[nodiscard]] int PushBacks() const { return pushBacks_; }

  // Photos of every host in flight: 0 once every job has ended or let go.
  [[nodiscard]] int PhotosInFlight() const;

private:
  struct Host {
    int limit = kPhotosPerHost;
    int photos = 0;
    int tries = 0;
    SteadyClock::time_point pausedUntil{};
    long stoppedFor = -1;
  };
  int pushBacks_ = 0;
  const Host* Find(std::string_view host) const;

  std::map<std::string, Host, std::less<>> hosts_;
};
