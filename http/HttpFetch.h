#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace http {

// A counted byte buffer: the response body exactly as received.
using ByteData = std::vector<unsigned char>;

// Why a fetch brought no whole body, for a caller that decides whether
// another try could help.
enum class FetchFailure {
  None,            // a response came and its body reached its end
  InvalidAddress,  // not an http or https address with a host: no try can fetch it
  Connect,         // the host's name did not resolve or it refused the connection
  Tls,             // the TLS handshake failed
  Certificate,     // the host's certificate is not trusted
  Broken,          // the connection broke before the response was whole
  Stalled,         // the connect or the transfer made no headway within its time
  CutShort,        // the body ended before the length the response announced
  TooLarge,        // the body grew past the caller's size limit
  Undecodable,     // the body's Content-Encoding could not be decoded
  SinkFailed,      // the body sink refused a piece or could not finish
  Cancelled,       // the caller stopped waiting
  Other,
};

// What a caller may learn about how a fetch ended, beside its body.
struct FetchOutcome {
  long status = 0;        // the last response's HTTP status; 0 when none came
  bool complete = false;  // the body reached its Content-Length or chunked end
  FetchFailure failure = FetchFailure::None;
  std::string contentType;      // the last response's Content-Type as sent; empty when none
  long retryAfterSeconds = -1;  // its Retry-After, as seconds from now; -1 when none
};

// Takes the body of a fetch as it arrives, on the fetch's worker thread, in
// place of the ByteData that HttpFetch then returns empty. The worker holds
// it by shared_ptr, so it outlives a call that stops waiting.
class BodySink {
public:
  virtual ~BodySink() = default;
  // A new response body begins (after a redirect, or on a fresh
  // connection): what came before is not part of it.
  virtual bool Restart() = 0;
  // The next bytes of the body, decoded when decoding was asked for; false
  // ends the transfer as failed.
  virtual bool Append(std::span<const unsigned char> piece) = 0;
  // The body reached its end; false fails the fetch (say, a flush failed).
  virtual bool Finish() = 0;
};

// Request flags that this fetch honours, with the bit values kept on purpose
// (docs/compatibility.md); any other bit of `requestFlags` is accepted and
// has no effect.
constexpr std::uint32_t kRequestSecure = 0x00800000;          // TLS whatever the scheme
constexpr std::uint32_t kRequestNoAutoRedirect = 0x00200000;  // return a redirect as it is
constexpr std::uint32_t kRequestNoCookies = 0x00080000;       // leave the cookie store alone

// What bounds the connect and every pause of a transfer unless its caller
// says otherwise.
inline constexpr int kDefaultTimeoutMs = 90000;

// The optional arguments of HttpFetch; every one may be left as it is.
struct FetchOptions {
  std::string verb;          // empty means GET; upper-cased before use
  std::string proxy;         // empty means the environment's proxy settings
  std::string extraHeaders;  // caller header lines, separated by "\r\n"
  std::string body;          // sent only with POST
  int acceptCompressed = 0;  // nonzero adds "Accept-Encoding: gzip, deflate"
  std::uint32_t requestFlags = 0;
  std::string* cookiesOut = nullptr;   // receives the Set-Cookie values
  std::string* headersOut = nullptr;   // receives the raw response headers
  FetchOutcome* outcomeOut = nullptr;  // receives status and completeness
  std::string caFile;  // a file of certificate authorities trusted instead of the system's
  // Bounds the connect and every pause of the transfer; the wait gives up
  // when the worker has made no progress for two seconds longer.
  int timeoutMs = kDefaultTimeoutMs;
  // Receives the body instead of the returned ByteData when set.
  std::shared_ptr<BodySink> bodySink;
  // A body longer than this many bytes fails as TooLarge; 0 sets no limit.
  std::int64_t maxBodyBytes = 0;
  // Decodes a body sent with a Content-Encoding (gzip, deflate, br, zstd)
  // without adding an Accept-Encoding line to the request.
  bool decodeContent = false;
  // With stallMs > 0: a transfer that moves fewer than stallBytes bytes in
  // any stallMs milliseconds fails as Stalled.
  std::int64_t stallBytes = 0;
  int stallMs = 0;
  // With slowAfterMs > 0: a response whose body has come at fewer than
  // slowBytesPerSecond on average since its first byte, once slowAfterMs
  // have passed since it, fails as Stalled.
  std::int64_t slowBytesPerSecond = 0;
  int slowAfterMs = 0;
  // What stallMs and slowAfterMs are multiplied by, above 0 and up to 1: 1 as
  // the program runs, less where tests shorten the stall rule's waits.
  double stallTimeScale = 1;
};

// Fetches one address on a worker thread and waits for it on a condition
// variable, letting no events run; returns the body, empty when there was
// none or the fetch failed. Never throws. Fetches one after another share an
// HTTP/1.1 connection to the host where it is still open (a kept one the host
// has closed is replaced unseen), its TLS session and the parsed trust store.
// For tests and benchmarks: the program uses StartFetch.
ByteData HttpFetch(const std::string& url, const FetchOptions& options = {});

// What a finished fetch brought: the body (empty when a sink took it), the
// last response's raw headers, its Set-Cookie values and how it ended.
struct FetchResult {
  ByteData body;
  std::string rawHeaders;
  std::string cookies;
  FetchOutcome outcome;
};

// A fetch under way; destroying it or Cancel() stops the transfer at once;
// its `done` then never runs. Cancel on the thread that `done` runs on.
class FetchCall {
public:
  FetchCall();
  FetchCall(FetchCall&& other) noexcept;
  FetchCall& operator=(FetchCall&& other) noexcept;
  FetchCall(const FetchCall&) = delete;
  FetchCall& operator=(const FetchCall&) = delete;
  ~FetchCall();
  void Cancel();
  // True until `done` has run or the call was cancelled.
  [[nodiscard]] bool Pending() const;

  struct Record;

private:
  friend FetchCall StartFetch(const std::string& url, const FetchOptions& options,
                              std::function<void(FetchResult)> done);
  explicit FetchCall(std::shared_ptr<Record> record);
  std::shared_ptr<Record> record_;
};

// Starts the fetch on a worker thread and returns at once. When it ends,
// `done` runs on the thread that the completion poster delivers to (on the
// fetch's own thread while none is set). A fetch with no progress for
// timeoutMs + 2 s ends as Stalled. The out-pointers of `options` are ignored.
[[nodiscard]] FetchCall StartFetch(const std::string& url, const FetchOptions& options,
                                   std::function<void(FetchResult)> done);

// Sets how finished fetches hand their `done` to the thread it runs on.
// Example: http::SetCompletionPoster(platform::PostToMainLoop);
void SetCompletionPoster(std::function<void(std::function<void()>)> post);

}  // namespace http
