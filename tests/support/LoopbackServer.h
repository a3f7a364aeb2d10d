#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 for tests: binds port 0, answers every
// request with what `respond` returns for its path, and records the paths.
class LoopbackServer {
public:
  struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
  };
  using Responder = std::function<Response(const std::string& path)>;

  explicit LoopbackServer(Responder respond);
  ~LoopbackServer();

  // The address of a path on this server, e.g. "http://127.0.0.1:4711/a".
  std::string Address(const std::string& path) const;

  // Every path requested so far, in order.
  std::vector<std::string> RequestedPaths() const;

  // True when a request for the path has arrived.
  bool WasRequested(const std::string& path) const;

private:
  void Serve();
  void Answer(int client);

  Responder respond_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};
