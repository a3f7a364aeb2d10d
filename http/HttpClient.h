#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/CurlHandles.h"
#include "http/HttpFetch.h"
#include "http/RequestAddress.h"
#include "http/StallWatch.h"

namespace http {

// How one transfer is bounded and where its body goes.
struct TransferRules {
  int timeoutMs = kDefaultTimeoutMs;   // bounds the connect and every pause in which no byte moves
  std::string caFile;                  // when set, replaces the system's certificate authorities
  std::shared_ptr<BodySink> bodySink;  // takes the body instead of `bodyData`
  std::int64_t maxBodyBytes = 0;       // 0: no limit; a larger Content-Length is refused at once
  bool decodeContent = false;
  StallRule stall;  // applied to each response
};

// The transport state of one fetch: a single curl handle taken through the
// steps of open, request, send and read, its transfer run in a borrowed
// multi handle that keeps the connections. The worker of the fetch owns it.
// It follows redirects itself, so that each request of the chain carries
// the Referer of RefererFor, and it asks again on a new connection when a
// kept one answers with bytes that are no HTTP response.
class HttpClient {
public:
  // Runs on the worker, at most once a second, while the transfer moves.
  std::function<void()> onProgress;

  // The transfer ends early once `cancelled` holds.
  HttpClient(const std::atomic<bool>& cancelled, TransferRules rules);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Opens the transport handle with its time-outs and the cookie store; an
  // empty proxy means the environment's proxy settings.
  bool OpenSession(const std::string& proxy);

  // Takes the address (leading white space removed), the method and the
  // request flags; false when there is no session or the address has no host
  // (the outcome then says InvalidAddress).
  bool OpenRequest(const std::string& url, const std::string& verb, std::uint32_t requestFlags);

  // Sends the request with the default header lines over a connection kept
  // in `transport` or a new one, and receives the response; true when a
  // response came, also one cut short. A cancel ends it at once when
  // WakeTransport(transport) follows it.
  bool SendRequest(const std::string& extraHeaders, int acceptCompressed, const std::string& body,
                   CURLM* transport);

  // Takes the received body into `bodyData`; true when it holds a byte.
  bool ReadBody();

  // Releases every transport handle.
  void CloseHandles();

  // What the fetch learnt: set by SendRequest and ReadBody.
  ByteData bodyData;
  std::string rawHeaders;  // the last response's status line and headers, each ended by "\r\n"
  std::string cookies;     // its Set-Cookie values, joined by "\r\n"
  FetchOutcome outcome;

private:
  // Sets the method, body and header lines of one request of the chain.
  bool ConfigureTransfer(const std::string& extraHeaders, int acceptCompressed,
                         const std::string& method, const std::string& body,
                         std::optional<std::string_view> referer);
  // Tells the sink the last response's body is whole; a refusal fails the fetch.
  void FinishSink();
  // Clears what one response left, before the next request.
  void StartResponse();
  // Runs one request, again on a new connection when a kept one answered
  // garbage; curl's result code.
  int PerformOnce(CURLM* transport);
  // Points the handle at the next request of a redirect chain; false when
  // the chain ends there (outcome then says why, if it failed).
  bool FollowRedirect(int hop, std::string& method, std::string& body,
                      std::optional<std::string>& referer);

  // curl's callbacks, which feed the members below.
  friend struct TransferCallbacks;

  // Runs the transfer in `transport` to its end or the cancel; curl's result code.
  int Perform(CURLM* transport);
  // The transports' idle limit in whole seconds, as curl takes it.
  static int IdleLimitSeconds();
  // True at the end of a response's headers when it is a redirect this fetch follows.
  [[nodiscard]] bool IsFollowedResponse() const;
  // Reads how the transfer ended (curl's result code) into `outcome`.
  void EndTransfer(int code);

  const std::atomic<bool>& cancelled_;
  const TransferRules rules_;
  const std::int64_t timeoutMs_;

  EasyHandle session_;
  HeaderList headerLines_;
  std::string url_;  // as given, less its leading white space; the Referer less user and password
  RequestAddress address_;
  RequestAddress target_;  // of the request under way, another one after a redirect
  std::string method_;
  std::uint32_t requestFlags_ = 0;
  bool follow_ = true;     // redirects are followed
  std::string errorText_;  // curl's error buffer

  ByteData received_;
  std::int64_t bodyBytes_ = 0;  // of the current response, as handed on
  bool tooLarge_ = false;       // the body passed rules_.maxBodyBytes
  bool sinkFailed_ = false;     // the sink refused a piece
  bool stalled_ = false;        // the stall rule ended the transfer
  bool discardBody_ = false;    // the current response is a redirect that is followed
  StallWatch stallWatch_;
  bool reserved_ = false;          // the current response's Content-Length has been reserved
  std::int64_t lastMoveMs_ = 0;    // on the monotonic clock: when a byte last moved
  std::int64_t lastReportMs_ = 0;  // when onProgress last ran
  long long uploaded_ = 0;
};

}  // namespace http
