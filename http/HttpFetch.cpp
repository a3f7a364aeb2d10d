#include "http/HttpFetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/Clock.h"
#include "http/HttpClient.h"
#include "http/TransferSeam.h"
#include "http/TransportPool.h"

namespace http {
namespace {

// The transfer's own time-outs end a stalled worker within about a second of
// `timeoutMs`; the wait allows for that before it gives up, so that the
// bytes received up to a stall come back rather than nothing.
constexpr int kWaitGraceMs = 2000;

// Read only on the caller's thread; each request takes a copy.
TransferStandIn& StandIn() {
  static TransferStandIn standIn;
  return standIn;
}

std::mutex posterLock;
std::function<void(std::function<void()>)>& Poster() {
  static std::function<void(std::function<void()>)> poster;
  return poster;
}

std::chrono::milliseconds WaitLimit(int timeoutMs) {
  return std::chrono::milliseconds(
      std::clamp(timeoutMs, 1, std::numeric_limits<int>::max() - kWaitGraceMs) + kWaitGraceMs);
}

// One call's record, shared by the caller, its worker and its watch, so that
// a worker which outlives the call still holds everything it reads.
struct FetchRequest {
  // Written by the caller before the worker starts, then only read.
  std::string url;
  std::string verb;
  std::string proxy;
  std::string extraHeaders;
  std::string body;
  int acceptCompressed = 0;
  std::uint32_t requestFlags = 0;
  TransferRules rules;
  TransferStandIn standIn;

  std::atomic<bool> cancelled{false};  // the caller no longer waits: stop the transfer

  // Everything below is guarded by `lock`; `changed` tells the watch of an
  // end, a cancel or progress. Once `abandoned` is set, the worker leaves the
  // result fields alone.
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;  // the worker has written all it will write
  bool abandoned = false;
  SteadyClock::time_point lastProgress = SteadyClock::now();
  CURLM* transport = nullptr;  // while the transfer runs: the borrowed handle to wake on a cancel
  ByteData resultData;
  std::string rawHeaders;
  std::string cookies;
  FetchOutcome outcome;
};

std::shared_ptr<FetchRequest> FillRequest(const std::string& url, const FetchOptions& options) {
  auto request = std::make_shared<FetchRequest>();
  request->url = url;
  request->verb = options.verb;
  request->proxy = options.proxy;
  request->extraHeaders = options.extraHeaders;
  request->body = options.body;
  request->acceptCompressed = options.acceptCompressed;
  request->requestFlags = options.requestFlags;
  request->rules = {.timeoutMs = options.timeoutMs,
                    .caFile = options.caFile,
                    .bodySink = options.bodySink,
                    .maxBodyBytes = options.maxBodyBytes,
                    .decodeContent = options.decodeContent,
                    .stall = {.windowBytes = options.stallBytes,
                              .windowMs = options.stallMs,
                              .minAverageBytesPerSecond = options.slowBytesPerSecond,
                              .averageAfterMs = options.slowAfterMs,
                              .timeScale = options.stallTimeScale}};
  request->standIn = StandIn();
  return request;
}

// Sends the request through a kept transport, which goes back to the pool
// once the transfer is out of it, however it ended.
bool SendThroughTransport(HttpClient& client, FetchRequest& request) {
  MultiHandle transport = BorrowTransport();
  if (!transport) return false;
  {
    const std::lock_guard guard(request.lock);
    if (request.abandoned) {
      ReturnTransport(std::move(transport));
      return false;
    }
    request.transport = transport.get();
  }
  const bool responded = client.SendRequest(request.extraHeaders, request.acceptCompressed,
                                            request.body, transport.get());
  {
    const std::lock_guard guard(request.lock);
    request.transport = nullptr;
  }
  ReturnTransport(std::move(transport));
  return responded;
}

// Runs the client's steps, each only when the one before it succeeded.
void RunSteps(HttpClient& client, FetchRequest& request) {
  if (!client.OpenSession(request.proxy)) return;
  if (!client.OpenRequest(request.url, request.verb, request.requestFlags)) return;
  if (!SendThroughTransport(client, request)) return;
  {
    const std::lock_guard guard(request.lock);
    if (request.abandoned) return;
    request.rawHeaders = std::move(client.rawHeaders);
    request.cookies = std::move(client.cookies);
  }
  if (!client.ReadBody()) return;
  const std::lock_guard guard(request.lock);
  if (!request.abandoned) request.resultData = std::move(client.bodyData);
}

void Transfer(FetchRequest& request) {
  HttpClient client(request.cancelled, request.rules);
  // Each move of the transfer restarts the watch's time, so that a long
  // download is not given up while bytes still arrive.
  client.onProgress = [&request] {
    const std::lock_guard guard(request.lock);
    request.lastProgress = SteadyClock::now();
  };
  RunSteps(client, request);
  // The outcome says how far the steps got, also when one of them failed.
  FetchOutcome outcome = client.outcome;
  if (!outcome.complete && outcome.failure == FetchFailure::None)
    outcome.failure = FetchFailure::Other;
  const std::lock_guard guard(request.lock);
  if (!request.abandoned) request.outcome = std::move(outcome);
}

void RunWorker(const std::shared_ptr<FetchRequest>& request) {
  try {
    if (request->standIn) {
      request->standIn(request->cancelled);
    } else {
      Transfer(*request);
    }
  } catch (...) {
    // A failure inside the transfer leaves the record as far as it got.
  }
  {
    const std::lock_guard guard(request->lock);
    request->finished = true;
  }
  request->changed.notify_all();
}

// Ends the caller's part in the record and takes its result fields; the
// worker writes nothing afterwards. A transfer still running is told to stop
// at once, so that its transport does not stay on loan to a dead fetch.
// Needs `request.lock` held.
FetchResult TakeResultLocked(FetchRequest& request, bool stopTransfer) {
  request.abandoned = true;
  if (stopTransfer) {
    request.cancelled = true;
    if (request.transport) WakeTransport(request.transport);
  }
  return {std::move(request.resultData), std::move(request.rawHeaders), std::move(request.cookies),
          request.outcome};
}

// Waits until the worker ends, the caller cancels (nothing then) or the
// worker has made no progress for the wait limit (a Stalled result then).
std::optional<FetchResult> WaitForEnd(FetchRequest& request, std::chrono::milliseconds limit) {
  std::unique_lock guard(request.lock);
  while (true) {
    if (request.abandoned) return std::nullopt;
    if (request.finished) return TakeResultLocked(request, false);
    const auto deadline = request.lastProgress + limit;
    if (SteadyClock::now() >= deadline) {
      // A worker still running is told to stop and left to end by itself.
      FetchResult taken = TakeResultLocked(request, true);
      taken.outcome.complete = false;
      taken.outcome.failure = FetchFailure::Stalled;
      return taken;
    }
    request.changed.wait_until(guard, deadline);
  }
}

void StartWorker(const std::shared_ptr<FetchRequest>& request) {
  std::thread(RunWorker, request).detach();
}

void WriteOutputs(FetchResult& result, const FetchOptions& options) {
  if (options.cookiesOut) *options.cookiesOut = std::move(result.cookies);
  if (options.headersOut) *options.headersOut = std::move(result.rawHeaders);
  if (options.outcomeOut) *options.outcomeOut = result.outcome;
}

}  // namespace

// The caller's side of a started fetch. `done` is taken and dropped only on
// the caller's thread: by the delivered completion or by Cancel.
struct FetchCall::Record {
  std::shared_ptr<FetchRequest> request;
  std::mutex lock;
  bool wanted = true;
  std::function<void(FetchResult)> done;
};

void SetTransferStandIn(TransferStandIn standIn) { StandIn() = std::move(standIn); }

void SetCompletionPoster(std::function<void(std::function<void()>)> post) {
  const std::lock_guard guard(posterLock);
  Poster() = std::move(post);
}

ByteData HttpFetch(const std::string& url, const FetchOptions& options) {
  FetchResult result;
  try {
    auto request = FillRequest(url, options);
    StartWorker(request);
    result = WaitForEnd(*request, WaitLimit(options.timeoutMs)).value_or(FetchResult());
  } catch (...) {
    result = FetchResult();
  }
  WriteOutputs(result, options);
  return std::move(result.body);
}

FetchCall::FetchCall() = default;
FetchCall::FetchCall(std::shared_ptr<Record> record) : record_(std::move(record)) {}
FetchCall::FetchCall(FetchCall&& other) noexcept = default;

FetchCall& FetchCall::operator=(FetchCall&& other) noexcept {
  if (this != &other) {
    Cancel();
    record_ = std::move(other.record_);
  }
  return *this;
}

FetchCall::~FetchCall() { Cancel(); }

void FetchCall::Cancel() {
  if (!record_) return;
  const auto record = std::move(record_);
  std::function<void(FetchResult)> done;
  {
    const std::lock_guard guard(record->lock);
    record->wanted = false;
    done = std::move(record->done);
  }
  {
    const std::lock_guard guard(record->request->lock);
    if (!record->request->abandoned) TakeResultLocked(*record->request, true);
  }
  record->request->changed.notify_all();
}

bool FetchCall::Pending() const {
  if (!record_) return false;
  const std::lock_guard guard(record_->lock);
  return record_->wanted;
}

FetchCall StartFetch(const std::string& url, const FetchOptions& options,
                     std::function<void(FetchResult)> done) {
  auto record = std::make_shared<FetchCall::Record>();
  record->request = FillRequest(url, options);
  record->done = std::move(done);
  const auto limit = WaitLimit(options.timeoutMs);
  StartWorker(record->request);
  // The watch waits for the worker on a thread of its own and hands the
  // result over through the poster; a cancel ends it without a result.
  std::thread([record, limit] {
    std::optional<FetchResult> result = WaitForEnd(*record->request, limit);
    if (!result) return;
    auto deliver = [record, result = std::make_shared<FetchResult>(std::move(*result))] {
      std::function<void(FetchResult)> callback;
      {
        const std::lock_guard guard(record->lock);
        if (!record->wanted) return;
        record->wanted = false;
        callback = std::move(record->done);
      }
      if (callback) callback(std::move(*result));
    };
    std::function<void(std::function<void()>)> post;
    {
      const std::lock_guard guard(posterLock);
      post = Poster();
    }
    if (post) {
      post(std::move(deliver));
    } else {
      deliver();
    }
  }).detach();
  return FetchCall(std::move(record));
}

}  // namespace http
