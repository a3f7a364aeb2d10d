#include "http/HttpFetch.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "http/HttpClient.h"
#include "http/TransferSeam.h"
#include "http/TransportPool.h"
#include "platform/Events.h"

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

int WaitLimitMs(int timeoutMs) {
  return std::clamp(timeoutMs, 1, std::numeric_limits<int>::max() - kWaitGraceMs) + kWaitGraceMs;
}

// One call's record, shared by the caller and its worker so that a worker
// which outlives the call still holds everything it reads.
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
  std::atomic<bool> finished{false};   // the worker has written all it will write

  // The result fields, guarded by `lock`; once the caller has set
  // `abandoned`, the worker leaves them alone.
  std::mutex lock;
  bool abandoned = false;
  CURLM* transport = nullptr;  // while the transfer runs: the borrowed handle to wake on a cancel
  ByteData resultData;
  std::string rawHeaders;
  std::string cookies;
  FetchOutcome outcome;
};

// What the caller takes from the record when it stops waiting.
struct FetchResult {
  ByteData body;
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
                              .averageAfterMs = options.slowAfterMs}};
  request->standIn = StandIn();
  return request;
}

// Sends the request through a kept transport, which goes back to the pool
// once the transfer is out of it, however it ended.
bool SendThroughTransport(HttpClient& client, FetchRequest& request) {
  MultiHandle transport = BorrowTransport();
  if (!transport) return false;
  {
    std::lock_guard guard(request.lock);
    if (request.abandoned) {
      ReturnTransport(std::move(transport));
      return false;
    }
    request.transport = transport.get();
  }
  const bool responded = client.SendRequest(request.extraHeaders, request.acceptCompressed,
                                            request.body, transport.get());
  {
    std::lock_guard guard(request.lock);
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
    std::lock_guard guard(request.lock);
    if (request.abandoned) return;
    request.rawHeaders = std::move(client.rawHeaders);
    request.cookies = std::move(client.cookies);
  }
  if (!client.ReadBody()) return;
  std::lock_guard guard(request.lock);
  if (!request.abandoned) request.resultData = std::move(client.bodyData);
}

void Transfer(FetchRequest& request) {
  HttpClient client(request.cancelled, request.rules);
  // Each move of the transfer counts as an event for the waiting caller, so
  // that a long download is not given up while bytes still arrive.
  client.onProgress = platform::WakeEventLoop;
  RunSteps(client, request);
  // The outcome says how far the steps got, also when one of them failed.
  FetchOutcome outcome = client.outcome;
  if (!outcome.complete && outcome.failure == FetchFailure::None)
    outcome.failure = FetchFailure::Other;
  std::lock_guard guard(request.lock);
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
  request->finished = true;
  platform::WakeEventLoop();
}

// Ends the caller's part in the record and takes its result fields; the
// worker writes nothing afterwards. A transfer still running is told to stop
// at once, so that its transport does not stay on loan to a dead fetch.
FetchResult TakeResult(FetchRequest& request, bool stopTransfer) {
  std::lock_guard guard(request.lock);
  request.abandoned = true;
  if (stopTransfer) {
    request.cancelled = true;
    if (request.transport) WakeTransport(request.transport);
  }
  return {std::move(request.resultData), std::move(request.rawHeaders), std::move(request.cookies),
          request.outcome};
}

void WriteOutputs(FetchResult& result, const FetchOptions& options) {
  if (options.cookiesOut) *options.cookiesOut = std::move(result.cookies);
  if (options.headersOut) *options.headersOut = std::move(result.rawHeaders);
  if (options.outcomeOut) *options.outcomeOut = result.outcome;
}

}  // namespace

void SetTransferStandIn(TransferStandIn standIn) { StandIn() = std::move(standIn); }

ByteData HttpFetch(const std::string& url, const FetchOptions& options) {
  FetchResult result;
  try {
    if (!platform::QuitRequested()) {
      auto request = FillRequest(url, options);
      std::thread(RunWorker, request).detach();
      const bool ended = platform::DispatchEventsUntil(
          [&request] { return request->finished.load(); }, WaitLimitMs(options.timeoutMs));
      // A worker still running is told to stop and left to end by itself.
      FetchResult taken = TakeResult(*request, !ended);
      if (!ended) {
        taken.outcome.complete = false;
        taken.outcome.failure =
            platform::QuitRequested() ? FetchFailure::Cancelled : FetchFailure::Stalled;
      }
      // Once the program quits, nothing of an unfinished fetch is wanted.
      if (ended || !platform::QuitRequested()) result = std::move(taken);
    }
  } catch (...) {
    result = FetchResult();
  }
  WriteOutputs(result, options);
  return std::move(result.body);
}

}  // namespace http
