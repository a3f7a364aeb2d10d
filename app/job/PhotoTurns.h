#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/HostPace.h"

// The photos of a job that have not started, and which of them starts next:
// the lowest-numbered photo whose host may start a photo now. A photo whose
// host may not start (at its limit, paused or stopped) is passed over for the
// next photo of another host and waits under its host, so that a slow host
// never holds back a fast one. A photo's number stays its place on the page.
// Addresses are read and their hosts worked out only as the look-ahead
// reaches them, each scheme and authority parsed once, so that no call takes
// long on an album of any size.
class PhotoTurns {
public:
  // `numbers` rising; `addressOf(number)` is the photo's address.
  PhotoTurns(std::vector<int> numbers, std::function<std::string_view(int)> addressOf);

  struct Turn {
    int number = 0;
    std::string host;  // HostKey of its address
  };

  // Takes out the lowest-numbered photo whose host may start a photo at
  // `now`; nullopt when no photo may start now.
  // Example: photos 1, 3 on a paused host and 2, 4 on a free one: 2, then 4,
  // then nothing until the pause is over, then 1 and 3.
  std::optional<Turn> TakeNext(const HostPace& pace, SteadyClock::time_point now);

  // Takes out every photo that waits under a host the pace has stopped.
  std::vector<Turn> TakeStopped(const HostPace& pace);

  // Takes out every photo: none will start; how many there were.
  int Clear();

  // True when no photo is left to start.
  [[nodiscard]] bool Empty() const;

  // The hosts under which photos wait, each once.
  [[nodiscard]] std::vector<std::string> WaitingHosts() const;

  // The earliest end of a pause after `now` among the hosts whose photos wait;
  // time_point::max() when none waits for a pause.
  [[nodiscard]] SteadyClock::time_point NextPauseEnd(const HostPace& pace,
                                                     SteadyClock::time_point now) const;

private:
  const std::string& HostOf(int number);

  std::vector<int> numbers_;
  std::size_t ahead_ = 0;  // numbers_[ahead_] is the first photo not looked at
  std::function<std::string_view(int)> addressOf_;
  // Photos looked at whose host could not start them then, rising, by host.
  std::map<std::string, std::deque<int>, std::less<>> waiting_;
  // HostKey by an address's scheme and authority.
  std::map<std::string, std::string, std::less<>> hostKeys_;
};
