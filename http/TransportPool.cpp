#include "http/TransportPool.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Clock.h"

namespace http {
namespace {

constexpr int kDefaultIdleLimitMs = 55000;
// Handles kept at most, so that a host never keeps more connections from this
// program than fetches run at once, even after a fetch was abandoned.
constexpr std::size_t kMostKeptTransports = kMostTransfersAtOnce;
// Without its wake-up descriptor the closing thread still looks this often.
constexpr int kFallbackCheckMs = 1000;

struct IdleTransport {
  MultiHandle multi;
  std::int64_t returnedMs = 0;
};

// The kept handles and a thread of their own that closes those left unused,
// so that an idle connection is really closed, not only found stale on its
// next use. Never destroyed: a worker abandoned at quit may still give its
// handle back while the process exits.
class Pool {
public:
  Pool() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    std::thread([this] { CloseIdleForever(); }).detach();
  }

  MultiHandle Borrow() {
    {
      std::lock_guard guard(lock_);
      if (!idle_.empty()) {
        MultiHandle multi = std::move(idle_.back().multi);
        idle_.pop_back();
        return multi;
      }
    }
    return MultiHandle(curl_multi_init());
  }

  void Return(MultiHandle multi) {
    if (!multi) return;
    MultiHandle extra;
    {
      std::lock_guard guard(lock_);
      idle_.push_back({std::move(multi), SteadyMs()});
      // The one given back longest ago goes: the others are the warmest.
      if (idle_.size() > kMostKeptTransports) {
        extra = std::move(idle_.front().multi);
        idle_.erase(idle_.begin());
      }
      // A closing thread with a deadline wakes no later than this handle's
      // and looks again then; only one that waits for good needs telling.
      if (closerWaitsForever_) Wake();
    }
    // Closed outside the lock, as the closing thread does.
    extra.reset();
  }

  int IdleLimitMs() const { return idleLimitMs_; }

  void SetIdleLimitMs(int milliseconds) {
    idleLimitMs_ = std::max(milliseconds, 1);
    Wake();
  }

private:
  void Wake() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) static_cast<void>(write(wake_, &one, sizeof one));
  }

  // Takes out the handles unused for the limit; returns how long until the
  // next of the others reaches it, -1 when none is kept.
  int TakeExpired(std::vector<MultiHandle>& expired) {
    std::lock_guard guard(lock_);
    const std::int64_t now = SteadyMs();
    const std::int64_t limit = idleLimitMs_;
    std::int64_t waitMs = -1;
    for (auto it = idle_.begin(); it != idle_.end();) {
      const std::int64_t unused = now - it->returnedMs;
      if (unused >= limit) {
        expired.push_back(std::move(it->multi));
        it = idle_.erase(it);
      } else {
        waitMs = waitMs < 0 ? limit - unused : std::min(waitMs, limit - unused);
        ++it;
      }
    }
    closerWaitsForever_ = waitMs < 0;
    return static_cast<int>(waitMs);
  }

  void CloseIdleForever() {
    for (;;) {
      std::vector<MultiHandle> expired;
      int waitMs = TakeExpired(expired);
      // Closing sends each host its goodbye; done outside the lock so that
      // a fetch never waits for it.
      expired.clear();
      if (wake_ < 0) waitMs = waitMs < 0 ? kFallbackCheckMs : std::min(waitMs, kFallbackCheckMs);
      pollfd wakeUp{wake_, POLLIN, 0};
      if (poll(&wakeUp, 1, waitMs) > 0) {
        std::uint64_t count = 0;
        static_cast<void>(read(wake_, &count, sizeof count));
      }
    }
  }

  const int wake_;
  std::atomic<int> idleLimitMs_{kDefaultIdleLimitMs};
  std::mutex lock_;
  std::vector<IdleTransport> idle_;  // the last given back at the end
  bool closerWaitsForever_ = true;   // no handle was kept when the closing thread last looked
};

Pool& SharedPool() {
  static Pool* const pool = new Pool;
  return *pool;
}

}  // namespace

MultiHandle BorrowTransport() {
  InitialiseCurlOnce();
  return SharedPool().Borrow();
}

void ReturnTransport(MultiHandle transport) { SharedPool().Return(std::move(transport)); }

void WakeTransport(CURLM* transport) {
  // It fails only when the handle has no wake-up pipe; the waiting worker
  // then sees the cancel at its next poll, within a second.
  static_cast<void>(curl_multi_wakeup(transport));
}

int TransportIdleLimitMs() { return SharedPool().IdleLimitMs(); }

void SetTransportIdleLimitMs(int milliseconds) { SharedPool().SetIdleLimitMs(milliseconds); }

}  // namespace http
