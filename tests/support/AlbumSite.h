#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

// An album site on 127.0.0.1 for the job's tests: pages as given, photos
// whose bytes follow from their path, and photos that misbehave on request.
// Every connection is answered on a thread of its own, so a photo held back
// does not hold back the others.
class AlbumSite {
public:
  // How a photo is answered.
  enum class Answer {
    Whole,         // 200 with the photo's bytes
    NotFound,      // 404 with an HTML error page
    Empty,         // 200 with no body
    CutShort,      // 200 announcing the whole photo, half of it sent, then closed
    Hang,          // headers never come, until the site stops
    NoCookie,      // 403 unless the request carries kSessionCookie
    LoginPage,     // 200 with an HTML login page
    ToLoginPage,   // 302 to /login, a 200 HTML login page
    TypelessPage,  // 200 without Content-Type, a body that starts "  <html>"
    Json,          // 200 application/json
    PageAsPhoto,   // 200 image/jpeg with an HTML login page
    PhotoAsPage,   // 200 text/html with the photo's bytes
    Gzip,          // the photo gzip-encoded with Content-Encoding: gzip, never asked for
    BadGzip,       // Content-Encoding: gzip on bytes that are not gzip
    Unavailable,   // 503 with Retry-After: 2
    Reset,         // the connection closes without an answer
    Endless,       // 200 image/jpeg whose body never ends
    // Whole answers whose bytes are no whole photo:
    Refusal,         // 200 image/jpeg "403 Forbidden: hotlinking not allowed"
    SignatureOnly,   // 200 image/jpeg with the three bytes FF D8 FF
    HeaderThenPage,  // 200 image/jpeg, the photo's first 20 bytes, then a login page
    SignatureText,   // 200 text/plain "BMW owners club…", which begins as a BMP does
    CutPhoto,        // 200 image/jpeg with the first three quarters of the photo's bytes
    PhotoThenPage,   // 200 image/jpeg, the whole photo, then a login page
  };
  static constexpr char kSessionCookie[] = "session=signed-in";

  AlbumSite();
  ~AlbumSite();
  AlbumSite(const AlbumSite&) = delete;
  AlbumSite& operator=(const AlbumSite&) = delete;

  // The address of a path on this site, e.g. "http://127.0.0.1:4711/a".
  std::string Address(const std::string& path) const;

  // Serves `body` at `path` as a page in the given charset; a non-empty
  // setCookie is sent as a Set-Cookie header.
  void AddPage(const std::string& path, const std::string& body, const std::string& charset,
               const std::string& setCookie = "");

  // Answers the photo at `path` as `answer` (Whole by default) from now on,
  // or for its next `times` requests and Whole after them.
  void SetAnswer(const std::string& path, Answer answer, int times = -1);

  // Sends `text` as the Last-Modified of the photo at `path` from now on.
  void SetLastModified(const std::string& path, const std::string& text);

  // Answers the photo at `path` with 403 unless the request's cookies hold `cookie`.
  void RequireCookie(const std::string& path, const std::string& cookie);

  // Answers the photo at `path` as a crawl: a 1 MiB image/jpeg body sent
  // `bytes` at a time every `everyMs`, the connection closed after `forMs`.
  void SetPace(const std::string& path, std::size_t bytes, int everyMs, int forMs);

  // When each request for `path` arrived, in order, in ms of a monotonic clock.
  std::vector<std::int64_t> Arrivals(const std::string& path) const;

  // Holds back the next request for `path` until Release(path).
  void Hold(const std::string& path);
  void Release(const std::string& path);
  // True while a request for `path` is being held back.
  bool IsHeld(const std::string& path) const;

  // The bytes a whole photo at `path` has: a JPEG of a few kilobytes made from the path.
  static std::string PhotoBytes(const std::string& path);

  // Every path requested so far, in order of arrival.
  std::vector<std::string> RequestedPaths() const { return server_.RequestedPaths(); }
  void ClearRequests() { server_.ClearRequests(); }

private:
  struct Page {
    std::string body;
    std::string contentType;
    std::string setCookie;
  };
  LoopbackServer::Response Respond(const LoopbackServer::Request& request);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Page> pages_;
  struct Misbehaviour {
    Answer answer = Answer::Whole;
    int times = -1;  // requests left to answer so; -1 for ever
  };
  std::map<std::string, Misbehaviour> answers_;
  std::map<std::string, std::vector<std::int64_t>> arrivals_;
  std::map<std::string, std::string> lastModified_;
  std::map<std::string, std::string> requiredCookies_;
  struct Pace {
    std::size_t bytes = 0;
    int everyMs = 0;
    int forMs = 0;
  };
  std::map<std::string, Pace> paces_;
  std::map<std::string, int> holds_;  // path -> 1 awaiting a request, 2 holding one
  // Last, so that it starts once the rest is ready; the destructor wakes
  // every held answer before it goes.
  LoopbackServer server_{
      [this](const LoopbackServer::Request& request) { return Respond(request); }};
};
