#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 for tests: binds port 0, answers each
// connection on a thread of its own with what `respond` returns for its
// request, and records the paths asked for.
class LoopbackServer {
public:
  struct Request {
    std::string path;
    std::string head;  // the request line and header lines, as received

    // The value of one header line, its name matched without case; empty when absent.
    std::string Header(const std::string& name) const;
  };

  struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";  // no Content-Type line when empty
    std::string body;
    std::string setCookie;     // sent as a Set-Cookie line when not empty
    bool cutShort = false;     // announce the whole body, send half of it, close
    bool noAnswer = false;     // close the connection without answering
    std::string extraHeaders;  // further header lines, each ended by "\r\n"
    bool endless = false;      // no Content-Length; `body` repeated until the client goes
    // With paceMs > 0: `body` goes out paceBytes at a time, a piece every
    // paceMs, and the connection closes after paceForMs.
    std::size_t paceBytes = 0;
    int paceMs = 0;
    int paceForMs = 0;
  };

  // Runs on the connection's thread; it may block until the server stops.
  using Responder = std::function<Response(const Request& request)>;

  explicit LoopbackServer(Responder respond);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The address of a path on this server, e.g. "http://127.0.0.1:4711/a".
  std::string Address(const std::string& path) const;

  // Every path requested so far, in order of arrival.
  std::vector<std::string> RequestedPaths() const;

  // True when a request for the path has arrived.
  bool WasRequested(const std::string& path) const;

  // Forgets the paths requested so far.
  void ClearRequests();

private:
  void Serve();
  void Answer(int client);

  Responder respond_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};
