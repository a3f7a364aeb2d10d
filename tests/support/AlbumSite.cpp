/*
 * Answers the loopback server's requests from tables that the test fills by path. Respond looks
 * for a hold first, then a page; a path with no page counts as a photo, whose answer is settled by
 * login path, cookie rule, pace and chosen misbehaviour, in that order. The test's calls and the
 * answering threads share the tables under one mutex, which Respond gives up only while it waits
 * on the condition variable. Such a wait ends through Release or the destructor, so a test that
 * holds a photo must do one of them.
 */
#include "tests/support/AlbumSite.h"

#include <gio/gio.h>

#include <functional>

#include "tests/support/TestJpeg.h"

namespace {

LoopbackServer::Response Reply(int status, std::string contentType, std::string body) {
  LoopbackServer::Response response;
  response.status = status;
  response.contentType = std::move(contentType);
  response.body = std::move(body);
  return response;
}

// Converts in a single call, with the whole input marked as final, so the output buffer must have
// room for everything: 1024 spare bytes cover the gzip framing and data that does not shrink. The
// string is then cut to the bytes really written.
std::string Gzip(const std::string& bytes) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  std::string out(bytes.size() + 1024, '\0');
  gsize read = 0;
  gsize written = 0;
  g_converter_convert(G_CONVERTER(compressor), bytes.data(), bytes.size(), out.data(), out.size(),
                      G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  g_object_unref(compressor);
  out.resize(written);
  return out;
}

}  // namespace

AlbumSite::AlbumSite() = default;

AlbumSite::~AlbumSite() {
  {
    // The flag changes under the mutex so that a thread between testing its wait condition and
    // falling asleep cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

std::string AlbumSite::Address(const std::string& path) const { return server_.Address(path); }

void AlbumSite::AddPage(const std::string& path, const std::string& body,
                        const std::string& charset, const std::string& setCookie) {
  std::lock_guard lock(mutex_);
  pages_[path] = Page{body, "text/html; charset=" + charset, setCookie};
}

void AlbumSite::SetAnswer(const std::string& path, Answer answer, int times) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier answer together with what was left of its count.
  answers_[path] = {answer, times};
}

void AlbumSite::SetLastModified(const std::string& path, const std::string& text) {
  std::lock_guard lock(mutex_);
  lastModified_[path] = text;
}

void AlbumSite::RequireCookie(const std::string& path, const std::string& cookie) {
  std::lock_guard lock(mutex_);
  requiredCookies_[path] = cookie;
}

void AlbumSite::SetPace(const std::string& path, std::size_t bytes, int everyMs, int forMs) {
  std::lock_guard lock(mutex_);
  paces_[path] = {bytes, everyMs, forMs};
}

std::vector<std::int64_t> AlbumSite::Arrivals(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // A path served as a page has no entry here, since Respond returns pages before it records an
  // arrival.
  const auto found = arrivals_.find(path);
  return found == arrivals_.end() ? std::vector<std::int64_t>{} : found->second;
}

void AlbumSite::Hold(const std::string& path) {
  std::lock_guard lock(mutex_);
  holds_[path] = 1;
}

void AlbumSite::Release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    holds_.erase(path);
  }
  changed_.notify_all();
}

bool AlbumSite::IsHeld(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto hold = holds_.find(path);
  // Respond sets 2 under the same lock with which it starts waiting, so true means the request has
  // reached the site and is parked.
  return hold != holds_.end() && hold->second == 2;
}

std::string AlbumSite::PhotoBytes(const std::string& path) {
  // A real JPEG, as the pass keeps nothing else, whose pixels follow from the
  // path: bytes differ from photo to photo all the way through.
  const std::size_t state = std::hash<std::string>{}(path);
  // Sides run from 40 to 63 pixels: a state of 50 leaves 2, which gives 42.
  const int side = 40 + static_cast<int>(state % 24);
  return TestJpeg(side, side, state);
}

LoopbackServer::Response AlbumSite::Respond(const LoopbackServer::Request& request) {
  const std::string& path = request.path;
  std::unique_lock lock(mutex_);
  const auto hold = holds_.find(path);
  if (hold != holds_.end() && hold->second == 1) {
    hold->second = 2;
    // Waiting frees the mutex, so other paths are still answered. Only the request that turned 1
    // into 2 waits; another for the same path passes. Release erases the entry, so `hold` must not
    // be used after this.
    changed_.wait(lock, [&] { return stopping_ || !holds_.contains(path); });
    if (stopping_) {
      LoopbackServer::Response none;
      none.noAnswer = true;
      return none;
    }
  }
  const auto page = pages_.find(path);
  if (page != pages_.end()) {
    LoopbackServer::Response response = Reply(200, page->second.contentType, page->second.body);
    response.setCookie = page->second.setCookie;
    return response;
  }
  arrivals_[path].push_back(g_get_monotonic_time() / 1000);
  Answer answer = Answer::Whole;
  // A count of 2 goes to 1, then 0, and the third request gets Whole; -1 is never lowered. A
  // request is counted even when the login path, cookie or pace below decides its answer.
  if (const auto found = answers_.find(path); found != answers_.end() && found->second.times != 0) {
    answer = found->second.answer;
    if (found->second.times > 0) --found->second.times;
  }
  const std::string photo = PhotoBytes(path);
  const std::string errorPage = "<html><body><h1>Not here</h1></body></html>";
  const std::string loginPage = "<!DOCTYPE html><html><body><form>Sign in</form></body></html>";
  if (path == "/login") return Reply(200, "text/html; charset=utf-8", loginPage);
  // The cookie is sought as a plain substring of the header. This comes before the pace and the
  // switch, so a request without it sees neither.
  if (const auto cookie = requiredCookies_.find(path);
      cookie != requiredCookies_.end() &&
      request.Header("Cookie").find(cookie->second) == std::string::npos) {
    return Reply(403, "text/html", errorPage);
  }
  if (const auto pace = paces_.find(path); pace != paces_.end()) {
    LoopbackServer::Response response = Reply(200, "image/jpeg", photo.substr(0, 4));
    // The body opens with the photo's first four bytes and is filled with 'x' to 1,048,576 bytes;
    // at 1024 bytes a step that is 1024 steps.
    response.body.resize(std::size_t{1} << 20, 'x');
    response.paceBytes = pace->second.bytes;
    response.paceMs = pace->second.everyMs;
    response.paceForMs = pace->second.forMs;
    return response;
  }
  switch (answer) {
    case Answer::Whole: {
      LoopbackServer::Response response = Reply(200, "image/jpeg", photo);
      if (const auto date = lastModified_.find(path); date != lastModified_.end()) {
        response.extraHeaders = "Last-Modified: " + date->second + "\r\n";
      }
      return response;
    }
    case Answer::NotFound:
      return Reply(404, "text/html", errorPage);
    case Answer::Empty:
      return Reply(200, "image/jpeg", "");
    case Answer::CutShort: {
      LoopbackServer::Response response = Reply(200, "image/jpeg", photo);
      response.cutShort = true;
      return response;
    }
    case Answer::Hang: {
      // Release also wakes this wait, but only the site's stopping ends it.
      changed_.wait(lock, [&] { return stopping_; });
      LoopbackServer::Response none;
      none.noAnswer = true;
      return none;
    }
    case Answer::LoginPage:
      return Reply(200, "text/html; charset=utf-8", loginPage);
    case Answer::ToLoginPage: {
      LoopbackServer::Response response = Reply(302, "text/html", errorPage);
      response.extraHeaders = "Location: /login\r\n";
      return response;
    }
    case Answer::TypelessPage:
      return Reply(200, "", "  \r\n" + loginPage);
    case Answer::Json:
      return Reply(200, "application/json", "{\"error\":\"expired\"}");
    case Answer::PageAsPhoto:
      return Reply(200, "image/jpeg", loginPage);
    case Answer::PhotoAsPage:
      return Reply(200, "text/html", photo);
    case Answer::Gzip:
    case Answer::BadGzip: {
      // BadGzip sends the plain JPEG under the same header, so a client that trusts the header
      // fails to decode it.
      LoopbackServer::Response response =
          Reply(200, "image/jpeg", answer == Answer::Gzip ? Gzip(photo) : photo);
      response.extraHeaders = "Content-Encoding: gzip\r\n";
      return response;
    }
    case Answer::Unavailable: {
      LoopbackServer::Response response = Reply(503, "text/html", errorPage);
      response.extraHeaders = "Retry-After: 2\r\n";
      return response;
    }
    case Answer::Reset: {
      LoopbackServer::Response none;
      none.noAnswer = true;
      return none;
    }
    case Answer::Endless: {
      LoopbackServer::Response response = Reply(200, "image/jpeg", std::string(1 << 16, 'e'));
      response.endless = true;
      return response;
    }
    case Answer::Refusal:
      return Reply(200, "image/jpeg", "403 Forbidden: hotlinking not allowed");
    case Answer::SignatureOnly:
      return Reply(200, "image/jpeg", "\xFF\xD8\xFF");
    case Answer::HeaderThenPage:
      return Reply(200, "image/jpeg", photo.substr(0, 20) + loginPage);
    case Answer::SignatureText:
      return Reply(200, "text/plain", "BMW owners club: sign in to see the members' photos");
    case Answer::CutPhoto:
      // Multiplies before dividing, to stay close to three quarters: 1001 bytes give 3003 / 4 =
      // 750.
      return Reply(200, "image/jpeg", photo.substr(0, photo.size() * 3 / 4));
    case Answer::PhotoThenPage:
      return Reply(200, "image/jpeg", photo + loginPage);
    case Answer::NoCookie:
      if (request.Header("Cookie").find(kSessionCookie) == std::string::npos) {
        return Reply(403, "text/html", errorPage);
      }
      return Reply(200, "image/jpeg", photo);
  }
  // Each listed answer returns inside the switch, so this is reached only by a value without a
  // case.
  return Reply(500, "text/html", errorPage);
}
