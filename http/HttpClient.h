#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/CurlHandles.h"
#include "http/HttpFetch.h"
#include "http/RequestAddress.h"

namespace http {

// How one transfer is bounded and where its body goes.
struct TransferRules {
  int timeoutMs = 90000;               // bounds the connect and every pause in which no byte moves
  std::string caFile;                  // when set, replaces the system's certificate authorities
  std::shared_ptr<BodySink> bodySink;  // takes the body instead of `bodyData`
  std::int64_t maxBodyBytes = 0;       // 0: no limit
  bool decodeContent = false;
  std::int64_t stallBytes = 0;  // fewer bytes than this in stallMs is a stall
  int stallMs = 0;              // 0: no such rule
};

// The transport state of one fetch: a single curl handle taken through the
// steps of open, request, send and read, its transfer run in a borrowed
// multi handle that keeps the connections. The worker of the fetch owns it.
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
  bool ConfigureTransfer(const std::string& extraHeaders, int acceptCompressed,
                         const std::string& body);
  void TakeResponseCookies();

  // curl's callbacks, which feed the members below.
  friend struct TransferCallbacks;

  // Runs the transfer in `transport` to its end or the cancel; curl's result code.
  int Perform(CURLM* transport);
  // The transports' idle limit in whole seconds, as curl takes it.
  static int IdleLimitSeconds();
  // Reads how the transfer ended (curl's result code) into `outcome`.
  void EndTransfer(int code);
  FetchFailure TransferFailure(int code) const;

  const std::atomic<bool>& cancelled_;
  const TransferRules rules_;
  const std::int64_t timeoutMs_;

  EasyHandle session_;
  HeaderList headerLines_;
  std::string url_;  // as given, less its leading white space; also the Referer
  RequestAddress address_;
  std::string method_;
  std::uint32_t requestFlags_ = 0;

  ByteData received_;
  std::int64_t bodyBytes_ = 0;         // of the current response, as handed on
  bool tooLarge_ = false;              // the body passed rules_.maxBodyBytes
  bool sinkFailed_ = false;            // the sink refused a piece
  bool stalled_ = false;               // the stall rule ended the transfer
  std::int64_t stallWindowMs_ = 0;     // when the current stall window began
  std::int64_t stallWindowBytes_ = 0;  // bytes moved when it began
  bool reserved_ = false;              // the current response's Content-Length has been reserved
  std::int64_t lastMoveMs_ = 0;        // on the monotonic clock: when a byte last moved
  std::int64_t lastReportMs_ = 0;      // when onProgress last ran
  long long uploaded_ = 0;
};

}  // namespace http
