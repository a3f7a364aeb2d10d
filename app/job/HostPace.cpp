/*
 * Keeps a record per host key of what is in flight and how the host last pushed back, and answers
 * from it whether another request may start. Callers ask first, then report each start and its end
 * under the same key; TryEnded alone turns an outcome into a lower limit, a pause or a stop.
 * Questions never create a record, so an unreported host reads with the defaults.
 */
#include "app/job/HostPace.h"

#include <algorithm>

#include "app/photo/RetryPolicy.h"
#include "http/RequestAddress.h"
#include "platform/GbkLiteral.h"

namespace {

constexpr long kTooManyRequests = 429;
constexpr long kServiceUnavailable = 503;

// The host refused or reset the connection: it may be one that takes a
// single connection at a time.
bool ConnectionRefused(http::FetchFailure failure) {
  return failure == http::FetchFailure::Connect || failure == http::FetchFailure::Broken;
}

// The connection failed on its way, which beside another open one is taken
// as the host's answer to the second connection.
bool ConnectionFailed(http::FetchFailure failure) {
  return ConnectionRefused(failure) || failure == http::FetchFailure::Tls ||
         failure == http::FetchFailure::Stalled || failure == http::FetchFailure::CutShort;
}

}  // namespace

std::string HostKey(std::string_view address) {
  const auto parsed = http::ParseAddress(address);
  if (!parsed || parsed->host.empty()) return {};
  std::string host = parsed->host;
  std::transform(host.begin(), host.end(), host.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  // The port is part of the key, so two ports of one host are paced apart.
  return host + ":" + std::to_string(parsed->port);
}

std::string ServerAskedLaterText(long seconds) {
  constexpr long kDay = 24L * 60 * 60;
  if (seconds > kDay) return "服务器要求1天以上后再试"_gbk;
  // 3601 gives 3660 / 60 = 61 minutes; zero or less still gives 1. Exactly a day is not above kDay
  // and reads as 1440 minutes.
  const long minutes = std::max(1L, (seconds + 59) / 60);
  return "服务器要求"_gbk + std::to_string(minutes) + "分钟后再试"_gbk;
}

const HostPace::Host* HostPace::Find(std::string_view host) const {
  const auto found = hosts_.find(host);
  return found == hosts_.end() ? nullptr : &found->second;
}

int HostPace::Limit(std::string_view host) const {
  const Host* known = Find(host);
  return known ? known->limit : kPhotosPerHost;
}

bool HostPace::MayStartPhoto(std::string_view host, SteadyClock::time_point now) const {
  const Host* known = Find(host);
  // Photos are counted apart from tries, so a photo with no try running still holds its place
  // against the limit.
  return MayStartTry(host, now) && (!known || known->photos < known->limit);
}

bool HostPace::MayStartTry(std::string_view host, SteadyClock::time_point now) const {
  const Host* known = Find(host);
  // A lowered limit cancels nothing: with 4 tries open and a limit of 1, new ones wait until all 4
  // have ended.
  return !known ||
         (known->tries < known->limit && now >= known->pausedUntil && known->stoppedFor < 0);
}

SteadyClock::time_point HostPace::PausedUntil(std::string_view host) const {
  const Host* known = Find(host);
  return known ? known->pausedUntil : SteadyClock::time_point{};
}

long HostPace::StoppedFor(std::string_view host) const {
  const Host* known = Find(host);
  return known ? known->stoppedFor : -1;
}

void HostPace::PhotoStarted(std::string_view host) { ++hosts_[std::string(host)].photos; }

void HostPace::PhotoEnded(std::string_view host) {
  Host& known = hosts_[std::string(host)];
  known.photos = std::max(known.photos - 1, 0);
}

void HostPace::TryStarted(std::string_view host) { ++hosts_[std::string(host)].tries; }

void HostPace::TryEnded(std::string_view host, const http::FetchOutcome& outcome,
                        SteadyClock::time_point now) {
  Host& known = hosts_[std::string(host)];
  // Read before the count drops, while it still includes the ending try. A stalled try with tries
  // at 2 lowers the limit; with tries at 1 it does not.
  const bool othersOpen = known.tries > 1;
  known.tries = std::max(known.tries - 1, 0);

  const bool pushedBack =
      outcome.status == kTooManyRequests || outcome.status == kServiceUnavailable ||
      ConnectionRefused(outcome.failure) || (othersOpen && ConnectionFailed(outcome.failure));
  if (pushedBack) {
    known.limit = 1;
    ++pushBacks_;
  }

  // Retry-After means "not before then" only on an error answer.
  const long wait = outcome.status >= 400 ? outcome.retryAfterSeconds : -1;
  if (wait > kLongestHostPauseSeconds) {
    known.stoppedFor = std::max(known.stoppedFor, wait);
  } else if (wait > 0) {
    const auto pause = std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(wait) * 1000 * RetryScale()));
    // The later end wins, so a shorter Retry-After cannot cut a running pause.
    known.pausedUntil = std::max(known.pausedUntil, now + pause);
  }
}

void HostPace::ForgetStops() {
  for (auto& [key, host] : hosts_) host.stoppedFor = -1;
}

int HostPace::PhotosInFlight() const {
  int photos = 0;
  for (const auto& [key, host] : hosts_) photos += host.photos;
  return photos;
}
