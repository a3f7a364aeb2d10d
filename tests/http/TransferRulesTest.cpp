// The rules of a transfer against loopback hosts scripted byte by byte: the
// Referer after a redirect to another origin, the early refusal of a body
// too large, the stall rules, and a kept connection that answers garbage.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FetchServer.h"
#include "app/photo/RetryPolicy.h"
#include "base/Clock.h"
#include "http/HttpFetch.h"
#include "http/RedirectRule.h"

namespace {

constexpr const char* kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727) "
    "DirorAVUR\r\n";
constexpr const char* kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

std::string Text(const http::ByteData& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Sends all of `data`; false once the peer has gone.
bool SendAll(int socket, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one request head (through its blank line); empty when the peer closed first.
std::string ReadHead(int socket) {
  std::string head;
  char byte = 0;
  while (!head.ends_with("\r\n\r\n")) {
    if (recv(socket, &byte, 1, 0) != 1) return {};
    head.push_back(byte);
  }
  return head;
}

// Waits until the peer closes the connection, for at most `ms`.
bool PeerClosed(int socket, int ms) {
  pollfd watched{socket, POLLIN, 0};
  char byte = 0;
  return poll(&watched, 1, ms) == 1 && recv(socket, &byte, 1, MSG_DONTWAIT) <= 0;
}

std::string Answer(std::string_view body, std::string_view extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + std::string(extra) + "\r\n" + std::string(body);
}

// A host on 127.0.0.1 that runs `serve` for each connection it accepts, on a
// thread of its own, with the connection's number (from 0). The requests
// heads that `serve` reads are recorded through Record.
class ScriptedHost {
public:
  using Script = std::function<void(ScriptedHost& host, int socket, int connection)>;

  explicit ScriptedHost(Script serve) : serve_(std::move(serve)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(listener_, 16) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~ScriptedHost() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    {
      // Connections the fetch keeps open would wait for its idle limit.
      std::lock_guard guard(lock_);
      for (const int client : open_) shutdown(client, SHUT_RDWR);
    }
    for (auto& connection : connections_) connection.join();
  }
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  int Port() const { return port_; }
  std::string Address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Reads a request head and records it; empty when the peer closed first.
  std::string TakeRequest(int socket) {
    std::string head = ReadHead(socket);
    if (!head.empty()) {
      std::lock_guard guard(lock_);
      requests_.push_back(head);
    }
    return head;
  }
  std::vector<std::string> Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }
  int Connections() const { return accepted_; }
  // Waits for every connection's script to end.
  void Settle() {
    for (int i = 0; i < 500 && running_ > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

private:
  void Accept() {
    while (!stopping_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int number = accepted_++;
      ++running_;
      {
        std::lock_guard guard(lock_);
        open_.push_back(client);
      }
      connections_.emplace_back([this, client, number] {
        serve_(*this, client, number);
        {
          std::lock_guard guard(lock_);
          open_.erase(std::find(open_.begin(), open_.end(), client));
        }
        close(client);
        --running_;
      });
    }
  }

  Script serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> running_{0};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::vector<int> open_;  // the sockets of the scripts still running
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// Counts what a fetch hands on as the photo.
struct CountingSink : http::BodySink {
  std::atomic<std::int64_t> bytes{0};
  bool Restart() override {
    bytes = 0;
    return true;
  }
  bool Append(std::span<const unsigned char> piece) override {
    bytes += static_cast<std::int64_t>(piece.size());
    return true;
  }
  bool Finish() override { return true; }
};

class TransferRulesTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // The machine's proxy settings must not reroute the loopback requests.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"}) {
      unsetenv(name);
    }
  }
};

// What the request to the redirect's target carries as its Referer.
TEST_F(TransferRulesTest, ARedirectToAnotherOriginCarriesOnlyTheOriginOfThePhotoAddress) {
  ScriptedHost target([](ScriptedHost& host, int socket, int) {
    if (!host.TakeRequest(socket).empty()) SendAll(socket, Answer("photo"));
  });
  ScriptedHost photoHost([&target](ScriptedHost& host, int socket, int) {
    const std::string head = host.TakeRequest(socket);
    if (head.empty()) return;
    const std::string to =
        head.starts_with("GET /here") ? host.Address("/there?b=2") : target.Address("/there?b=2");
    SendAll(socket, "HTTP/1.1 302 Found\r\nLocation: " + to +
                        "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
  });
  FetchServer tlsHost;
  ASSERT_TRUE(tlsHost.Running());
  const std::string photo = photoHost.Address("/p.jpg?token=secret");
  const std::string samePhoto = photoHost.Address("/here?token=secret");
  const std::string tlsPhoto =
      tlsHost.Https("/redirect?to=" + target.Address("/there%3Fb%3D2") + "&token=secret");
  const std::string targetHost = "Host: 127.0.0.1:" + std::to_string(target.Port()) + "\r\n";
  const std::string otherOrigin = "http://127.0.0.1:" + std::to_string(photoHost.Port()) + "/";
  struct Case {
    const char* name;
    std::string url;
    ScriptedHost* seenBy;
    std::string expected;  // the request the redirect's target saw
  };
  const Case cases[] = {
      {"another port of the host is another origin", photo, &target,
       "GET /there?b=2 HTTP/1.1\r\n" + targetHost + kUserAgentLine + kAcceptLine +
           "Referer: " + otherOrigin + "\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"on the photo's own origin the whole address, as before", samePhoto, &photoHost,
       "GET /there?b=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(photoHost.Port()) + "\r\n" +
           kUserAgentLine + kAcceptLine + "Referer: " + samePhoto +
           "\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"from https to http no Referer at all", tlsPhoto, &target,
       "GET /there?b=2 HTTP/1.1\r\n" + targetHost + kUserAgentLine + kAcceptLine +
           "Accept-Language: zh-cn\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = c.seenBy->Requests().size();
    http::FetchOptions options;
    http::FetchOutcome outcome;
    options.outcomeOut = &outcome;
    options.caFile = tlsHost.Certificate();
    EXPECT_EQ(Text(http::HttpFetch(c.url, options)), "photo");
    EXPECT_TRUE(outcome.complete);
    const std::vector<std::string> seen = c.seenBy->Requests();
    ASSERT_GT(seen.size(), before);
    EXPECT_EQ(seen.back(), c.expected);
  }
  // The first request went out as it always has: the whole address as its Referer.
  EXPECT_EQ(photoHost.Requests().front(), "GET /p.jpg?token=secret HTTP/1.1\r\nHost: 127.0.0.1:" +
                                              std::to_string(photoHost.Port()) + "\r\n" +
                                              kUserAgentLine + kAcceptLine + "Referer: " + photo +
                                              "\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST(RefererAddressTest, LeavesOutTheUserNameAndPasswordAndNothingElse) {
  struct Case {
    const char* address;
    const char* referer;
  };
  const Case cases[] = {
      {"http://me:secret@photos.example/p.jpg", "http://photos.example/p.jpg"},
      {"HTTPS://me@Photos.Example:8443/p.jpg?a=1", "HTTPS://Photos.Example:8443/p.jpg?a=1"},
      {"http://me:p@ss@photos.example/", "http://photos.example/"},
      {"http://photos.example/a@b.jpg?to=x@y#z@w", "http://photos.example/a@b.jpg?to=x@y#z@w"},
      {"//me:secret@photos.example/p.jpg", "//photos.example/p.jpg"},
      {"http://photos.example/my photo.jpg  ", "http://photos.example/my photo.jpg  "},
      {"http://me:secret@photos.example", "http://photos.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(http::RefererAddress(c.address), c.referer);
  }
}

// A host that sends every request for /away to `target` (with the port of
// the host itself in place of "{P}"), and serves a photo at every other path.
TEST_F(TransferRulesTest, ARedirectToAnotherProtocolIsNeverFollowed) {
  std::string target;
  ScriptedHost host([&target](ScriptedHost& self, int socket, int) {
    const std::string head = self.TakeRequest(socket);
    if (head.empty()) return;
    if (!head.starts_with("GET /away ")) {
      SendAll(socket, Answer("photo"));
      return;
    }
    std::string location = target;
    location.replace(location.find("{P}"), 3, std::to_string(self.Port()));
    SendAll(socket, "HTTP/1.1 302 Found\r\nLocation: " + location +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  // Read as an http address, each of these names the same host and a path it
  // serves a photo at.
  for (const char* to : {"ftp://127.0.0.1:{P}/photo.jpg", "FTP://127.0.0.1:{P}/photo.jpg",
                         "gopher://127.0.0.1:{P}/photo.jpg", "file://127.0.0.1:{P}/photo.jpg"}) {
    SCOPED_TRACE(to);
    target = to;
    const std::size_t before = host.Requests().size();
    http::FetchOptions options;
    http::FetchOutcome outcome;
    options.outcomeOut = &outcome;
    EXPECT_TRUE(http::HttpFetch(host.Address("/away"), options).empty());
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.failure, http::FetchFailure::InvalidAddress);
    host.Settle();
    EXPECT_EQ(host.Requests().size(), before + 1) << "only the redirect itself was asked for";
  }
  // The same host's photo by way of an http redirect is fetched, so the host
  // would have answered the requests above.
  target = "http://127.0.0.1:{P}/photo.jpg";
  EXPECT_EQ(Text(http::HttpFetch(host.Address("/away"), {})), "photo");
}

TEST_F(TransferRulesTest, AContentLengthOverTheLimitIsRefusedBeforeAnyByteOfTheBody) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 30;
  std::atomic<std::int64_t> sent{0};
  std::atomic<bool> closedEarly{false};
  ScriptedHost host([&](ScriptedHost& self, int socket, int) {
    if (self.TakeRequest(socket).empty()) return;
    const int small = 64 * 1024;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    if (!SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(2 * kLimit) + "\r\n\r\n"))
      return;
    // Up to 4 MB, as fast as the client takes them, then silence.
    const std::string piece(std::size_t{16} * 1024, 'x');
    while (sent < std::int64_t{4} * 1024 * 1024) {
      if (!SendAll(socket, piece)) {
        closedEarly = true;
        return;
      }
      sent += static_cast<std::int64_t>(piece.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto sink = std::make_shared<CountingSink>();
  http::FetchOptions options;
  http::FetchOutcome outcome;
  options.outcomeOut = &outcome;
  options.bodySink = sink;
  options.maxBodyBytes = kLimit;
  options.timeoutMs = 3000;
  http::HttpFetch(host.Address("/huge.jpg"), options);
  host.Settle();
  EXPECT_EQ(outcome.failure, http::FetchFailure::TooLarge);
  EXPECT_EQ(sink->bytes, 0) << "no byte of the body reached the sink";
  EXPECT_TRUE(closedEarly) << "the connection stayed open";
  EXPECT_LT(sent, 1024 * 1024) << "bytes the host could send";
}

// The pace of a host: `bytes` at once every `everyMs`, up to a body of `total`.
struct Pace {
  const char* name;
  std::size_t bytes;
  int everyMs;
  std::size_t total;
  http::FetchFailure failure;
  int givenUpAfterMs;  // at the earliest; with a stall
  int givenUpByMs;     // at the latest
};

TEST_F(TransferRulesTest, AHostThatStillSendsIsGivenUpWhenTooSlowOnAverageOrInAnyWindow) {
  const double scale = StallScale();
  ASSERT_LT(scale, 1.0) << "VANTORO_TEST_STALL_SCALE shortens the rule's times for this test";
  const auto scaled = [scale](int ms) { return static_cast<int>(ms * scale); };
  const Pace paces[] = {
      // 2 KB moves in every 30 s, but 70 B/s is far below 4 KB/s on average.
      {"2 KB every 29 s", 2048, scaled(29000), 1 << 20, http::FetchFailure::Stalled, scaled(55000),
       scaled(70000)},
      // Fewer than 1 KB in the first 30 s: given up long before the average rule.
      {"400 bytes every 20 s", 400, scaled(20000), 1 << 20, http::FetchFailure::Stalled,
       scaled(25000), scaled(45000)},
      // 6 KB/s (not scaled) for the scaled 70 s: slow, but fast enough.
      {"600 bytes every 100 ms", 600, 100, 600 * static_cast<std::size_t>(scaled(70000) / 100),
       http::FetchFailure::None, 0, scaled(70000) + 2000},
  };
  // The paces run side by side, each against a host of its own: each
  // fetch's time is its own, and the case takes as long as the longest.
  struct Measured {
    http::FetchOutcome outcome;
    std::int64_t tookMs = 0;
  };
  std::vector<Measured> measured(std::size(paces));
  std::vector<std::thread> fetches;
  for (std::size_t i = 0; i < std::size(paces); ++i) {
    fetches.emplace_back([&pace = paces[i], &result = measured[i], scale] {
      ScriptedHost host([&pace](ScriptedHost& self, int socket, int) {
        if (self.TakeRequest(socket).empty()) return;
        if (!SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(pace.total) + "\r\n\r\n"))
          return;
        // A host that is never given up goes a second after it should have been.
        const auto end = SteadyClock::now() + std::chrono::milliseconds(pace.givenUpByMs + 1000);
        for (std::size_t sent = 0; sent < pace.total && SteadyClock::now() < end;) {
          const std::size_t bytes = std::min(pace.bytes, pace.total - sent);
          if (!SendAll(socket, std::string(bytes, 'x'))) return;
          sent += bytes;
          if (sent < pace.total && PeerClosed(socket, pace.everyMs)) return;
        }
        PeerClosed(socket, 5000);
      });
      http::FetchOptions options;
      options.outcomeOut = &result.outcome;
      options.bodySink = std::make_shared<CountingSink>();
      // The photo's rule: 1 KB in any 30 s, and 4 KB/s on average after 60 s.
      options.stallBytes = 1024;
      options.stallMs = 30000;
      options.slowBytesPerSecond = 4096;
      options.slowAfterMs = 60000;
      options.timeoutMs = 30000;
      options.stallTimeScale = scale;
      const auto start = SteadyClock::now();
      http::HttpFetch(host.Address("/slow.jpg"), options);
      result.tookMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    });
  }
  for (std::thread& fetch : fetches) fetch.join();
  for (std::size_t i = 0; i < std::size(paces); ++i) {
    const Pace& pace = paces[i];
    SCOPED_TRACE(pace.name);
    EXPECT_EQ(measured[i].outcome.failure, pace.failure);
    EXPECT_GE(measured[i].tookMs, pace.givenUpAfterMs);
    EXPECT_LE(measured[i].tookMs, pace.givenUpByMs);
  }
}

TEST_F(TransferRulesTest, GarbageOnAKeptConnectionIsAskedAgainOnANewOne) {
  struct Case {
    const char* name;
    std::string garbage;
  };
  const Case cases[] = {
      {"no status line: an HTTP/0.9 answer", "<html>the rest of something</html>\r\n"},
      {"a status line that is not one", "HTTP/1.1 abc\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first connection answers its first request and then garbage; every
    // later connection answers properly.
    ScriptedHost host([&c](ScriptedHost& self, int socket, int connection) {
      for (int request = 0;; ++request) {
        const std::string head = self.TakeRequest(socket);
        if (head.empty()) return;
        const std::string path = head.substr(4, head.find(' ', 4) - 4);
        if (connection == 0 && request == 1) {
          SendAll(socket, c.garbage);
          return;
        }
        if (!SendAll(socket, Answer("bytes of " + path))) return;
      }
    });
    for (const char* path : {"/1.jpg", "/2.jpg", "/3.jpg"}) {
      SCOPED_TRACE(path);
      http::FetchOptions options;
      http::FetchOutcome outcome;
      options.outcomeOut = &outcome;
      EXPECT_EQ(Text(http::HttpFetch(host.Address(path), options)),
                std::string("bytes of ") + path);
      EXPECT_EQ(outcome.failure, http::FetchFailure::None);
    }
    EXPECT_EQ(host.Connections(), 2);
    EXPECT_EQ(host.Requests().size(), 4u) << "the second photo was asked for twice";
  }

  // Garbage on a new connection is the host's own answer: one request, and a
  // broken transfer, not an address that could never be fetched.
  ScriptedHost garbage([](ScriptedHost& self, int socket, int) {
    if (!self.TakeRequest(socket).empty()) SendAll(socket, "<html>no response</html>\r\n");
  });
  http::FetchOptions options;
  http::FetchOutcome outcome;
  options.outcomeOut = &outcome;
  http::HttpFetch(garbage.Address("/1.jpg"), options);
  EXPECT_EQ(outcome.failure, http::FetchFailure::Broken);
  EXPECT_EQ(garbage.Requests().size(), 1u);
}

}  // namespace
