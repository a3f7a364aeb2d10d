#pragma once

#include <string>
#include <string_view>

typedef struct _GSubprocess GSubprocess;

// The loopback HTTP and HTTPS server of fetch_server.py, run as a child
// process for the life of this object; see the script for its paths.
class FetchServer {
public:
  FetchServer();
  ~FetchServer();
  FetchServer(const FetchServer&) = delete;
  FetchServer& operator=(const FetchServer&) = delete;

  // True when the server has started and told its ports.
  bool Running() const { return httpPort_ > 0 && httpsPort_ > 0; }

  // "http://127.0.0.1:PORT" followed by the path.
  std::string Http(std::string_view path) const;
  std::string Https(std::string_view path) const;
  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }

  // The server's self-signed certificate, to trust it explicitly.
  const std::string& Certificate() const { return certificate_; }

private:
  GSubprocess* process_ = nullptr;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  std::string certificate_;
};
