/*
 * Runs a small HTTP server on a loopback port and answers with prepared pages or with photos whose
 * bytes follow from their path. One thread accepts connections and starts a thread for each, which
 * reads one request, logs its path, builds the answer under the lock and sends it after letting go
 * of the lock. Tests set up and query the same pages, answers, holds and log from their own
 * thread, guarded by one mutex. A condition variable wakes waiting answers on a release or at
 * shutdown. A hold must be in place before the request it is meant to catch.
 */
#include "tests/album/AlbumSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a client that has gone away into an error return instead of a signal that would end the
// test program.
bool SendAll(int client, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

// The length is given separately from the body, so an answer can announce more than it sends.
// "no-store" keeps the browser from reusing an old copy, and each connection carries one answer.
std::string Head(int status, const std::string& contentType, std::size_t length,
                 const std::string& setCookie = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + contentType +
                     "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  if (!setCookie.empty()) head += "Set-Cookie: " + setCookie + "\r\n";
  return head + "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// The value of one request header, or empty.
std::string HeaderValue(const std::string& request, const std::string& name) {
  // Starting at the first line end skips the request line.
  std::size_t line = request.find("\r\n");
  while (line != std::string::npos && line + 2 < request.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = request.find("\r\n", start);
    const std::string text = request.substr(start, end - start);
    // The colon must follow the name directly, so a longer name with the same beginning does not
    // match. Case is ignored, as HTTP header names require.
    if (text.size() > name.size() && text[name.size()] == ':' &&
        strncasecmp(text.c_str(), name.c_str(), name.size()) == 0) {
      const std::size_t value = text.find_first_not_of(' ', name.size() + 1);
      return value == std::string::npos ? "" : text.substr(value);
    }
    line = end;
  }
  return {};
}

}  // namespace

// The port is left at 0, so the system picks a free one, which getsockname then reads back. The
// accepting thread starts last, when the listener and the port are set.
AlbumSite::AlbumSite() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 64);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Serve(); });
}

// The flag is set under the lock so a waiting thread cannot miss it. The acceptor is joined first
// because it alone adds connections; the joins run without the lock, which the handlers still
// need.
AlbumSite::~AlbumSite() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close(listener_);
}

std::string AlbumSite::Address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void AlbumSite::AddPage(const std::string& path, const std::string& body,
                        const std::string& charset, const std::string& setCookie) {
  std::lock_guard lock(mutex_);
  pages_[path] = Page{body, "text/html; charset=" + charset, setCookie};
}

void AlbumSite::SetAnswer(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = answer;
}

void AlbumSite::Hold(const std::string& path) {
  std::lock_guard lock(mutex_);
  // 1 means waiting for a request, 2 means a request is being held, and no entry means the path is
  // not held.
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
  return hold != holds_.end() && hold->second == 2;
}

// The same path gives the same bytes throughout a run, so tests can work out what a saved file
// must contain. The size lies between 3000 and 7999 bytes.
std::string AlbumSite::PhotoBytes(const std::string& path) {
  // A JPEG start, then bytes that differ from photo to photo all the way through.
  std::string bytes = "\xFF\xD8\xFF\xE0" + path;
  std::size_t state = std::hash<std::string>{}(path);
  const std::size_t size = 3000 + state % 5000;
  while (bytes.size() < size) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    bytes.push_back(static_cast<char>(state >> 56));
  }
  return bytes;
}

std::vector<std::string> AlbumSite::RequestedPaths() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int AlbumSite::RequestCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(requests_.size());
}

void AlbumSite::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void AlbumSite::Serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd ready{listener_, POLLIN, 0};
    // The wait ends after 50 ms at the latest, so the stop flag is noticed without a new
    // connection.
    if (poll(&ready, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] {
      Handle(client);
      close(client);
    });
  }
}

void AlbumSite::Handle(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{client, POLLIN, 0};
    // A client silent for 2 s is dropped, and its request is not logged.
    if (poll(&ready, 1, 2000) <= 0) return;
    const ssize_t count = recv(client, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    request.append(buffer, static_cast<std::size_t>(count));
  }
  // In "GET /p/a/1.jpg HTTP/1.1" the path is the text between the first two spaces.
  const std::size_t pathStart = request.find(' ') + 1;
  const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
  bool cutShort = false;
  std::string response;
  {
    std::unique_lock lock(mutex_);
    // Logged before any hold, so a photo still being held already counts as requested.
    requests_.push_back(path);
    response = Respond(path, HeaderValue(request, "Cookie"), cutShort, lock);
  }
  if (!response.empty()) SendAll(client, response);
  // Closing the sending side ends the body early, before the announced length is reached.
  if (cutShort) shutdown(client, SHUT_WR);
}

std::string AlbumSite::Respond(const std::string& path, const std::string& cookieHeader,
                               bool& cutShort, std::unique_lock<std::mutex>& lock) {
  const auto hold = holds_.find(path);
  // Only state 1 stops a request. A second request for the same path finds state 2 and is answered
  // at once.
  if (hold != holds_.end() && hold->second == 1) {
    hold->second = 2;
    // The wait gives up the lock, so other requests go on meanwhile. Release erases the entry, so
    // the iterator must not be used after this.
    changed_.wait(lock, [&] { return stopping_ || !holds_.contains(path); });
    if (stopping_) return {};
  }
  const auto page = pages_.find(path);
  // A page wins over an answer set for the same path.
  if (page != pages_.end()) {
    return Head(200, page->second.contentType, page->second.body.size(), page->second.setCookie) +
           page->second.body;
  }
  const auto answer = answers_.find(path);
  const std::string photo = PhotoBytes(path);
  const std::string errorPage = "<html><body><h1>Not here</h1></body></html>";
  // A path with neither a page nor an answer gets a whole photo.
  switch (answer == answers_.end() ? Answer::Whole : answer->second) {
    case Answer::Whole:
      return Head(200, "image/jpeg", photo.size()) + photo;
    case Answer::NotFound:
      return Head(404, "text/html", errorPage.size()) + errorPage;
    case Answer::Empty:
      return Head(200, "image/jpeg", 0);
    case Answer::CutShort:
      cutShort = true;
      // The header announces the full size and half of the bytes follow.
      return Head(200, "image/jpeg", photo.size()) + photo.substr(0, photo.size() / 2);
    case Answer::Hang:
      changed_.wait(lock, [&] { return stopping_; });
      return {};
    case Answer::NoCookie:
      if (cookieHeader.find(kSessionCookie) == std::string::npos) {
        return Head(403, "text/html", errorPage.size()) + errorPage;
      }
      return Head(200, "image/jpeg", photo.size()) + photo;
  }
  return {};
}
