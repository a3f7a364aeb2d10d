/*
 * Plays a web server whose replies can be whole, cut short, paced, endless or missing. One thread
 * accepts connections and starts another for each, which reads the request head, records its path,
 * asks the responder and sends the reply. The mutex guards the recorded paths and the list of
 * threads, while the atomic stop flag is polled by the accepting and the long-sending loops so
 * that the destructor can join them all.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/Clock.h"

namespace {

// False once the client has gone.
bool SendAll(int client, const std::string& bytes) {
  // send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
  // turns a vanished client into an error return instead of a SIGPIPE that would end the test
  // process.
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

std::string Head(const LoopbackServer::Response& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\n";
  if (!response.contentType.empty()) head += "Content-Type: " + response.contentType + "\r\n";
  head += response.extraHeaders;
  // Without a length the client can find the end of an endless body only by the connection
  // closing.
  if (!response.endless) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (!response.setCookie.empty()) head += "Set-Cookie: " + response.setCookie + "\r\n";
  return head + "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// Sends `head`, then the body a piece at a time at the response's pace,
// until it is all sent, the client goes, paceForMs pass or the server stops.
void SendPaced(int client, const std::string& head, const LoopbackServer::Response& response,
               const std::atomic<bool>& stopping) {
  if (!SendAll(client, head)) return;
  const auto end = SteadyClock::now() + std::chrono::milliseconds(response.paceForMs);
  // A body of 10 bytes with paceBytes 4 goes out as 4, 4 and 2. The time limit is checked after
  // each piece, so with paceForMs left at 0 one piece is sent and the connection ends.
  for (std::size_t sent = 0; sent < response.body.size() && !stopping;) {
    const std::size_t bytes = std::min(response.paceBytes, response.body.size() - sent);
    if (!SendAll(client, response.body.substr(sent, bytes))) return;
    sent += bytes;
    const auto next = SteadyClock::now() + std::chrono::milliseconds(response.paceMs);
    // Waits in slices of at most 50 ms, so that a stopping server is noticed even when paceMs is
    // long.
    while (!stopping && SteadyClock::now() < std::min(next, end)) {
      pollfd watch{client, POLLIN, 0};
      // The client sends nothing more: readable means it has gone.
      if (poll(&watch, 1, 50) > 0) return;
    }
    if (SteadyClock::now() >= end) return;
  }
}

}  // namespace

std::string LoopbackServer::Request::Header(const std::string& name) const {
  // Starts at the end of the request line, so that line is never taken for a header.
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string text = head.substr(start, end - start);
    // The colon must follow the name directly, so "Cookie" does not match a "Cookie2:" line. For
    // "Host: x" the colon is at index 4 and the value is taken from index 6.
    if (text.size() > name.size() && text[name.size()] == ':' &&
        strncasecmp(text.c_str(), name.c_str(), name.size()) == 0) {
      const std::size_t value = text.find_first_not_of(' ', name.size() + 1);
      return value == std::string::npos ? "" : text.substr(value);
    }
    line = end;
  }
  return {};
}

LoopbackServer::LoopbackServer(Responder respond) : respond_(std::move(respond)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0 from the zeroed address, so the system picks a free one and getsockname reads
  // it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when the constructor throws, so the socket is closed here, after
    // errno is saved from being overwritten by close.
    const int error = errno;
    close(listener_);
    throw std::system_error(error, std::generic_category(), "loopback server on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the socket already listens and the port is known, since Serve uses the
  // members at once.
  acceptor_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  // The acceptor is joined first because it adds to connections_; after that the list can be
  // walked without the lock. A responder that is still blocked holds up the join of its thread.
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close(listener_);
}

std::string LoopbackServer::Address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::RequestedPaths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

bool LoopbackServer::WasRequested(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

void LoopbackServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  paths_.clear();
}

void LoopbackServer::Serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    // The 50 ms limit bounds how long a stop can go unnoticed while no client connects.
    if (poll(&ready, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] {
      Answer(client);
      close(client);
    });
  }
}

void LoopbackServer::Answer(int client) {
  Request request;
  char buffer[4096];
  // The head may arrive in several reads, so it is gathered until the blank line. The two seconds
  // apply to each wait, not to the whole head.
  while (request.head.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{client, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0) return;
    const ssize_t count = recv(client, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    request.head.append(buffer, static_cast<std::size_t>(count));
  }
  // In "GET /a HTTP/1.1" the path starts at index 4 and the next space is at 6, which gives "/a".
  const std::size_t pathStart = request.head.find(' ') + 1;
  request.path = request.head.substr(pathStart, request.head.find(' ', pathStart) - pathStart);
  {
    std::lock_guard lock(mutex_);
    paths_.push_back(request.path);
  }
  // The path is recorded before this call, so a test can see the request while its responder still
  // blocks. The lock is released by now, so responders run side by side and may query the server.
  const Response response = respond_(request);
  if (response.noAnswer) return;
  if (response.cutShort) {
    // The head still announces the full size: for a body of 10 bytes the client is promised 10 and
    // gets 5.
    SendAll(client, Head(response) + response.body.substr(0, response.body.size() / 2));
    shutdown(client, SHUT_WR);
    return;
  }
  if (response.paceMs > 0) {
    SendPaced(client, Head(response), response, stopping_);
    return;
  }
  if (response.endless) {
    // SendAll succeeds at once on an empty body, so the loop below would spin without ever
    // noticing that the client has gone.
    if (response.body.empty() || !SendAll(client, Head(response))) return;
    while (!stopping_ && SendAll(client, response.body)) {
    }
    return;
  }
  SendAll(client, Head(response) + response.body);
}
