#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace http {

// A counted byte buffer: the response body exactly as received.
using ByteData = std::vector<unsigned char>;

// What a caller may learn about how a fetch ended, beside its body.
struct FetchOutcome {
  long status = 0;        // the last response's HTTP status; 0 when none came
  bool complete = false;  // the body reached its Content-Length or chunked end
};

// Request flags of a desktop HTTP transport that this fetch honours; any
// other bit of `requestFlags` is accepted and has no effect.
constexpr std::uint32_t kRequestSecure = 0x00800000;          // TLS whatever the scheme
constexpr std::uint32_t kRequestNoAutoRedirect = 0x00200000;  // return a redirect as it is
constexpr std::uint32_t kRequestNoCookies = 0x00080000;       // leave the cookie store alone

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
  // Bounds the connect and every pause of the transfer; a wait without any
  // event gives up two seconds after it.
  int timeoutMs = 90000;
};

// Fetches one address on a worker thread while the calling GUI thread keeps
// dispatching its events; returns the body, empty when there was none or the
// fetch failed. Never throws.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
ByteData HttpFetch(const std::string& url, const FetchOptions& options = {});

}  // namespace http
