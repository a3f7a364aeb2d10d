#include "app/job/PhotoTurns.h"

#include <algorithm>
#include <utility>

namespace {

// The part of an address that names its scheme, user, host and port: up to
// the path, query or fragment after "://"; the whole address when it has no
// "://". Addresses that share it share their HostKey.
std::string_view SchemeAndAuthority(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return address;
  return address.substr(0, address.find_first_of("/?#", scheme + 3));
}

}  // namespace

PhotoTurns::PhotoTurns(std::vector<int> numbers, std::function<std::string_view(int)> addressOf)
    : numbers_(std::move(numbers)), addressOf_(std::move(addressOf)) {}

const std::string& PhotoTurns::HostOf(int number) {
  const std::string_view address = addressOf_(number);
  const std::string_view authority = SchemeAndAuthority(address);
  auto known = hostKeys_.find(authority);
  if (known == hostKeys_.end()) {
    known = hostKeys_.emplace(std::string(authority), HostKey(address)).first;
  }
  return known->second;
}

std::optional<PhotoTurns::Turn> PhotoTurns::TakeNext(const HostPace& pace,
                                                     SteadyClock::time_point now) {
  auto best = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (pace.MayStartPhoto(it->first, now) &&
        (best == waiting_.end() || it->second.front() < best->second.front())) {
      best = it;
    }
  }
  // Photos not looked at yet come first while they are lower than the best
  // waiting one; those whose host may not start join their host's wait.
  while (ahead_ < numbers_.size()) {
    const int number = numbers_[ahead_];
    if (best != waiting_.end() && number > best->second.front()) break;
    const std::string& host = HostOf(number);
    ++ahead_;
    if (pace.MayStartPhoto(host, now)) return Turn{number, host};
    waiting_[host].push_back(number);
  }
  if (best == waiting_.end()) return std::nullopt;
  Turn turn{best->second.front(), best->first};
  best->second.pop_front();
  if (best->second.empty()) waiting_.erase(best);
  return turn;
}

std::vector<PhotoTurns::Turn> PhotoTurns::TakeStopped(const HostPace& pace) {
  std::vector<Turn> stopped;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (pace.StoppedFor(it->first) < 0) {
      ++it;
      continue;
    }
    for (const int number : it->second) stopped.push_back({number, it->first});
    it = waiting_.erase(it);
  }
  return stopped;
}

int PhotoTurns::Clear() {
  std::size_t photos = numbers_.size() - ahead_;
  for (const auto& [host, numbers] : waiting_) photos += numbers.size();
  ahead_ = numbers_.size();
  waiting_.clear();
  return static_cast<int>(photos);
}

std::vector<std::string> PhotoTurns::WaitingHosts() const {
  std::vector<std::string> hosts;
  hosts.reserve(waiting_.size());
  for (const auto& [host, numbers] : waiting_) hosts.push_back(host);
  return hosts;
}

bool PhotoTurns::Empty() const { return ahead_ == numbers_.size() && waiting_.empty(); }

SteadyClock::time_point PhotoTurns::NextPauseEnd(const HostPace& pace,
                                                 SteadyClock::time_point now) const {
  auto wake = SteadyClock::time_point::max();
  for (const auto& [host, numbers] : waiting_) {
    const auto until = pace.PausedUntil(host);
    if (until > now) wake = std::min(wake, until);
  }
  return wake;
}
