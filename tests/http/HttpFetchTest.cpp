// The fetch over real HTTP and HTTPS on 127.0.0.1: the exact request bytes
// the server saw, the body as it came, cookies, redirects and the wait.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "FetchServer.h"
#include "http/CookieStore.h"
#include "http/HttpFetch.h"
#include "http/TransferSeam.h"
#include "http/TransportPool.h"
#include "platform/MainLoop.h"
#include "tests/support/RunLoopAtMost.h"

namespace {

constexpr const char* kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727) "
    "DirorAVUR\r\n";
constexpr const char* kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

std::string Text(const http::ByteData& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Replaces every "{P}" by the port, so that expected requests read as sent.
std::string WithPort(std::string text, int port) {
  const std::string portText = std::to_string(port);
  for (auto at = text.find("{P}"); at != std::string::npos; at = text.find("{P}", at)) {
    text.replace(at, 3, portText);
  }
  return text;
}

// The request as the echoing server received it, from its X-Request header.
std::string RequestSeen(const std::string& headers) {
  const std::string name = "X-Request: ";
  const auto start = headers.find(name);
  if (start == std::string::npos) return {};
  const auto end = headers.find("\r\n", start);
  const std::string encoded = headers.substr(start + name.size(), end - start - name.size());
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> decoded(g_base64_decode(encoded.c_str(), &length),
                                                     g_free);
  return std::string(reinterpret_cast<const char*>(decoded.get()), length);
}

std::string Escaped(const std::string& text) {
  std::unique_ptr<char, decltype(&g_free)> escaped(
      g_uri_escape_string(text.c_str(), nullptr, FALSE), g_free);
  return escaped.get();
}

// A port on 127.0.0.1 that accepts connections into its backlog and never
// answers: a server that has died in the middle of its work.
class SilentListener {
public:
  SilentListener() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(socket_, 8) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentListener() { close(socket_); }
  int Port() const { return port_; }

private:
  int socket_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that takes one connection, reads its request and
// never answers; it tells when the request came and when the client closed.
class HeldConnection {
public:
  HeldConnection() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { Serve(); });
  }
  ~HeldConnection() {
    shutdown(listener_, SHUT_RDWR);
    if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    close(listener_);
  }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

  int Port() const { return port_; }
  bool WaitForRequest(int ms) { return WaitUntil(requested_, ms); }
  bool WaitForClose(int ms) { return WaitUntil(closed_, ms); }

private:
  void Serve() {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    connection_ = connection;
    std::string seen;
    char buffer[4096];
    while (true) {
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(got));
      if (seen.find("\r\n\r\n") != std::string::npos) requested_ = true;
    }
    closed_ = true;
    close(connection);
  }
  static bool WaitUntil(const std::atomic<bool>& flag, int ms) {
    const gint64 deadline = g_get_monotonic_time() + gint64{ms} * 1000;
    while (!flag && g_get_monotonic_time() < deadline) g_usleep(1000);
    return flag;
  }

  int listener_;
  std::atomic<int> connection_{-1};
  int port_ = 0;
  std::atomic<bool> requested_{false};
  std::atomic<bool> closed_{false};
  std::thread server_;
};

class HttpFetchTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // The machine's proxy settings must not reroute the loopback requests.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"}) {
      unsetenv(name);
    }
    server = new FetchServer;
    platform::BindMainLoopThread();
    http::SetCompletionPoster(platform::PostToMainLoop);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server->Running()) << "the fetch server did not start"; }

  // Fetches and returns the request bytes that reached the server.
  static std::string FetchRequestSeen(const std::string& url, http::FetchOptions options) {
    std::string headers;
    options.headersOut = &headers;
    http::HttpFetch(url, options);
    return RequestSeen(headers);
  }

  static FetchServer* server;
};

FetchServer* HttpFetchTest::server = nullptr;

struct RequestCase {
  const char* name;
  std::string url;  // "{P}" stands for the server's port
  http::FetchOptions options;
  std::string expected;
};

http::FetchOptions Options(const char* verb, const char* extraHeaders, const char* body = "",
                           int acceptCompressed = 0) {
  http::FetchOptions options;
  options.verb = verb;
  options.extraHeaders = extraHeaders;
  options.body = body;
  options.acceptCompressed = acceptCompressed;
  return options;
}

TEST_F(HttpFetchTest, SendsTheRequestByteForByte) {
  const std::string defaults = std::string(kUserAgentLine) + kAcceptLine;
  const RequestCase cases[] = {
      {"the album downloader's request",
       "http://127.0.0.1:{P}/dir/p.jpg",
       {},
       "GET /dir/p.jpg HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/dir/p.jpg\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"leading blanks dropped, trailing ones kept in the Referer",
       " \t\r\n http://127.0.0.1:{P}/my photo.jpg  ",
       {},
       "GET /my%20photo.jpg HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/my photo.jpg  \r\nAccept-Language: zh-cn\r\n\r\n"},
      {"a line break ending the address does not end the Referer's line",
       "http://127.0.0.1:{P}/p.jpg\n",
       {},
       "GET /p.jpg HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/p.jpg\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"dot segments removed, the fragment stays out of the target",
       "http://127.0.0.1:{P}/a/./b/../p.jpg?size=big#top",
       {},
       "GET /a/p.jpg?size=big HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/a/./b/../p.jpg?size=big#top\r\n"
           "Accept-Language: zh-cn\r\n\r\n"},
      {"no user name or password in the Referer, as browsers send it",
       "http://me:secret@127.0.0.1:{P}/p.jpg?from=a@b",
       {},
       "GET /p.jpg?from=a@b HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/p.jpg?from=a@b\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"an ftp address asked over HTTP",
       "ftp://127.0.0.1:{P}/f.jpg",
       {},
       "GET /f.jpg HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: ftp://127.0.0.1:{P}/f.jpg\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"caller lines first, a missing final line end added", "http://127.0.0.1:{P}/h",
       Options("", "X-One: 1\r\nX-Two: 2"),
       "GET /h HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\nX-One: 1\r\nX-Two: 2\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/h\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"a lower-case user-agent does not replace the default", "http://127.0.0.1:{P}/h",
       Options("", "user-agent: mine\r\n"),
       "GET /h HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\nuser-agent: mine\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/h\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"X-Accept suppresses the default Accept, and curl adds none", "http://127.0.0.1:{P}/h",
       Options("", "X-Accept: yes"),
       "GET /h HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\nX-Accept: yes\r\n" + std::string(kUserAgentLine) +
           "Referer: http://127.0.0.1:{P}/h\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"the caller's Referer and language", "http://127.0.0.1:{P}/h",
       Options("get", "Referer: http://album.example/\r\nAccept-Language: en\r\n"),
       "GET /h HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\nReferer: http://album.example/\r\n"
       "Accept-Language: en\r\n" +
           defaults + "\r\n"},
      {"compression asked for", "http://127.0.0.1:{P}/h", Options("", "", "", 1),
       "GET /h HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/h\r\nAccept-Language: zh-cn\r\n"
           "Accept-Encoding: gzip, deflate\r\n\r\n"},
      {"a lower-case post with its body", "http://127.0.0.1:{P}/form",
       Options("post", "", "a=1&b=2"),
       "POST /form HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/form\r\nAccept-Language: zh-cn\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2"},
      {"a post with the caller's content type", "http://127.0.0.1:{P}/form",
       Options("POST", "Content-Type: text/plain", "hi"),
       "POST /form HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\nContent-Type: text/plain\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/form\r\nAccept-Language: zh-cn\r\n"
           "Content-Length: 2\r\n\r\nhi"},
      {"HEAD sends no body even when given one", "http://127.0.0.1:{P}/h",
       Options("head", "", "never sent"),
       "HEAD /h HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/h\r\nAccept-Language: zh-cn\r\n\r\n"},
      {"another method sends no body either", "http://127.0.0.1:{P}/h",
       Options("put", "", "never sent"),
       "PUT /h HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" + defaults +
           "Referer: http://127.0.0.1:{P}/h\r\nAccept-Language: zh-cn\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FetchRequestSeen(WithPort(c.url, server->HttpPort()), c.options),
              WithPort(c.expected, server->HttpPort()));
  }
}

// The bytes that /bytes?size=N serves.
std::string Payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 65536 * 7 % 251);
  return bytes;
}

struct BodyCase {
  const char* path;
  int timeoutMs;
  std::string body;
  long status;
  bool complete;
};

TEST_F(HttpFetchTest, ReturnsTheBodyAsItCame) {
  const BodyCase cases[] = {
      {"/status/404", 90000, "<html>no such photo</html>", 404, true},
      {"/empty", 90000, "", 200, true},
      {"/chunked", 90000, "hello, world", 200, true},
      {"/close-delimited", 90000, "until the end", 200, true},
      {"/bytes?size=300007", 90000, Payload(300007), 200, true},
      {"/chunked-cut", 90000, "hello, ", 200, false},
      {"/reset", 90000, std::string(3000, 'x'), 200, false},
      {"/stall", 1000, std::string(3000, 'x'), 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    http::FetchOptions options;
    http::FetchOutcome outcome;
    options.outcomeOut = &outcome;
    options.timeoutMs = c.timeoutMs;
    const auto body = http::HttpFetch(server->Http(c.path), options);
    EXPECT_EQ(body.size(), c.body.size());
    EXPECT_TRUE(Text(body) == c.body);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.complete, c.complete);
  }
}

TEST_F(HttpFetchTest, ReturnsACompressedBodyUndecoded) {
  http::FetchOptions options;
  std::string headers;
  options.headersOut = &headers;
  options.acceptCompressed = 1;
  const auto body = http::HttpFetch(server->Http("/gzip"), options);
  ASSERT_GT(body.size(), 2u);
  EXPECT_EQ(body[0], 0x1f);
  EXPECT_EQ(body[1], 0x8b);
  EXPECT_NE(headers.find("Content-Encoding: gzip\r\n"), std::string::npos);

  std::unique_ptr<GZlibDecompressor, decltype(&g_object_unref)> gunzip(
      g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP), g_object_unref);
  std::string text(4096, '\0');
  gsize read = 0;
  gsize written = 0;
  ASSERT_EQ(g_converter_convert(G_CONVERTER(gunzip.get()), body.data(), body.size(), text.data(),
                                text.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr),
            G_CONVERTER_FINISHED);
  text.resize(written);
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "compressed photo bytes ";
  EXPECT_EQ(text, expected);
}

// Records what a fetch hands to its body sink; Append can refuse from a
// given byte count on, as a full disk would.
struct RecordingSink : http::BodySink {
  std::string body;
  int restarts = 0;
  int finishes = 0;
  std::size_t refuseFrom = std::string::npos;
  const std::thread::id callerThread = std::this_thread::get_id();
  bool calledOnCallerThread = false;
  bool Restart() override {
    Called();
    ++restarts;
    body.clear();
    return true;
  }
  bool Append(std::span<const unsigned char> piece) override {
    Called();
    if (body.size() + piece.size() > refuseFrom) return false;
    body.append(piece.begin(), piece.end());
    return true;
  }
  bool Finish() override {
    Called();
    ++finishes;
    return true;
  }
  void Called() { calledOnCallerThread |= std::this_thread::get_id() == callerThread; }
};

TEST_F(HttpFetchTest, StreamsTheBodyIntoASink) {
  struct SinkCase {
    std::string url;
    std::size_t refuseFrom;
    std::string body;
    int finishes;
    http::FetchFailure failure;
  };
  const std::string payload = Payload(300007);
  const SinkCase cases[] = {
      {server->Http("/bytes?size=300007"), std::string::npos, payload, 1, http::FetchFailure::None},
      // The redirect's own body never reaches the sink as part of the photo.
      {server->Http("/redirect?to=" + Escaped(server->Http("/bytes?size=300007"))),
       std::string::npos, payload, 1, http::FetchFailure::None},
      {server->Http("/bytes?size=300007"), 100000, payload, 0, http::FetchFailure::SinkFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto sink = std::make_shared<RecordingSink>();
    sink->refuseFrom = c.refuseFrom;
    http::FetchOptions options;
    http::FetchOutcome outcome;
    options.outcomeOut = &outcome;
    options.bodySink = sink;
    EXPECT_TRUE(http::HttpFetch(c.url, options).empty());
    EXPECT_TRUE(std::string_view(c.body).starts_with(sink->body));
    EXPECT_LE(sink->body.size(), c.refuseFrom);
    if (c.failure == http::FetchFailure::None) {
      EXPECT_TRUE(sink->body == c.body);
    }
    EXPECT_GE(sink->restarts, 1);
    EXPECT_EQ(sink->finishes, c.finishes);
    // The file writes of a sink never hold up the window's thread.
    EXPECT_FALSE(sink->calledOnCallerThread);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.complete, c.failure == http::FetchFailure::None);
  }
}

TEST_F(HttpFetchTest, SaysWhyAFetchFailed) {
  struct FailureCase {
    std::string url;
    http::FetchOptions options;
    http::FetchFailure failure;
  };
  const int closedPort = [] {
    SilentListener listener;
    return listener.Port();
  }();
  http::FetchOptions limited;
  limited.maxBodyBytes = 50000;
  http::FetchOptions decoding;
  decoding.decodeContent = true;
  http::FetchOptions stallRule;
  stallRule.stallBytes = 1024;
  stallRule.stallMs = 1000;
  const FailureCase cases[] = {
      {"", {}, http::FetchFailure::InvalidAddress},
      {"file:///etc/passwd", {}, http::FetchFailure::InvalidAddress},
      {server->Http("/redirect?to=" + Escaped("file:///etc/passwd")),
       {},
       http::FetchFailure::InvalidAddress},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/p.jpg",
       {},
       http::FetchFailure::Connect},
      {server->Https("/echo"), {}, http::FetchFailure::Certificate},
      {server->Http("/reset"), {}, http::FetchFailure::Broken},
      {server->Http("/chunked-cut"), {}, http::FetchFailure::CutShort},
      {server->Http("/bytes?size=50000"), limited, http::FetchFailure::None},
      {server->Http("/bytes?size=50001"), limited, http::FetchFailure::TooLarge},
      {server->Http("/bad-gzip"), decoding, http::FetchFailure::Undecodable},
      {server->Http("/trickle?every=50"), stallRule, http::FetchFailure::Stalled},
      {server->Http("/status/404"), {}, http::FetchFailure::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    http::FetchOptions options = c.options;
    http::FetchOutcome outcome;
    options.outcomeOut = &outcome;
    http::HttpFetch(c.url, options);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.complete, c.failure == http::FetchFailure::None);
  }
}

TEST_F(HttpFetchTest, GivesTheContentTypeAndRetryAfterOfTheResponse) {
  http::FetchOptions options;
  http::FetchOutcome outcome;
  options.outcomeOut = &outcome;
  http::HttpFetch(server->Http("/status/503?retry-after=7"), options);
  EXPECT_EQ(outcome.status, 503);
  EXPECT_EQ(outcome.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(outcome.retryAfterSeconds, 7);

  http::HttpFetch(server->Http("/bytes?size=10"), options);
  EXPECT_EQ(outcome.contentType, "image/jpeg");
  EXPECT_EQ(outcome.retryAfterSeconds, -1);
}

TEST_F(HttpFetchTest, DecodesAnUnaskedEncodingWithoutAskingForOne) {
  http::FetchOptions options;
  std::string headers;
  options.headersOut = &headers;
  options.decodeContent = true;
  const auto body = http::HttpFetch(server->Http("/gzip"), options);
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "compressed photo bytes ";
  EXPECT_EQ(Text(body), expected);
  const std::string request = RequestSeen(headers);
  EXPECT_NE(request.find("Accept-Language: zh-cn\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos) << request;
}

TEST_F(HttpFetchTest, FailsWithAnEmptyResult) {
  char name[] = "/tmp/vantoro-fetch-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  const std::string secret = "local secret, never to be fetched";
  ASSERT_EQ(write(file, secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
  close(file);
  const std::string localFile = std::string("file://") + name;
  int closedPort = 0;
  {
    SilentListener listener;
    closedPort = listener.Port();
  }

  const std::string cases[] = {
      "",
      " \t ",
      localFile,
      server->Http("/redirect?to=" + Escaped(localFile)),
      server->Https("/echo"),  // self-signed, and not trusted here
      "http://127.0.0.1:" + std::to_string(closedPort) + "/p.jpg",
  };
  for (const auto& url : cases) {
    SCOPED_TRACE(url);
    http::FetchOptions options;
    http::FetchOutcome outcome;
    outcome.status = 123;
    outcome.complete = true;
    std::string headers = "stale";
    options.outcomeOut = &outcome;
    options.headersOut = &headers;
    const auto body = http::HttpFetch(url, options);
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(Text(body).find(secret), std::string::npos);
    if (url != cases[3]) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(headers, "");
    }
  }
  unlink(name);
}

TEST_F(HttpFetchTest, TrustsACertificateOnlyWhenGivenIt) {
  http::FetchOptions options;
  options.caFile = server->Certificate();
  const std::string request = FetchRequestSeen(server->Https("/p.jpg"), options);
  EXPECT_EQ(request.rfind(WithPort("GET /p.jpg HTTP/1.1\r\nHost: 127.0.0.1:{P}\r\n" +
                                       std::string(kUserAgentLine),
                                   server->HttpsPort()),
                          0),
            0u)
      << request;
  EXPECT_NE(request.find("Referer: " + server->Https("/p.jpg") + "\r\n"), std::string::npos);

  // The flag asks for TLS whatever the scheme says.
  options.requestFlags = http::kRequestSecure;
  const std::string plainSchemeToTls =
      "http://127.0.0.1:" + std::to_string(server->HttpsPort()) + "/s";
  EXPECT_NE(
      FetchRequestSeen(plainSchemeToTls, options).find("Referer: " + plainSchemeToTls + "\r\n"),
      std::string::npos);
}

TEST_F(HttpFetchTest, GivesTheSetCookieValuesOfTheResponse) {
  http::FetchOptions options;
  std::string cookies = "stale";
  std::string headers;
  options.cookiesOut = &cookies;
  options.headersOut = &headers;
  EXPECT_EQ(Text(http::HttpFetch(server->Http("/cookies"), options)), "ok");
  EXPECT_EQ(cookies, "a=1; Path=/c\r\nb=2; Path=/c");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_TRUE(headers.ends_with("Content-Length: 2\r\n"));
}

TEST_F(HttpFetchTest, FollowsRedirectsAcrossSchemesKeepingTheCookies) {
  const std::string last = server->Http("/c/echo?cookie=" + Escaped("three=3; Path=/c"));
  const std::string middle =
      server->Https("/c/redirect?cookie=" + Escaped("two=2; Path=/c") + "&to=" + Escaped(last));
  const std::string first =
      server->Http("/c/redirect?cookie=" + Escaped("one=1; Path=/c") + "&to=" + Escaped(middle));

  http::FetchOptions options;
  http::FetchOutcome outcome;
  std::string cookies;
  std::string headers;
  options.caFile = server->Certificate();
  options.outcomeOut = &outcome;
  options.cookiesOut = &cookies;
  options.headersOut = &headers;
  const std::string body = Text(http::HttpFetch(first, options));

  EXPECT_EQ(outcome.status, 200);
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(body, RequestSeen(headers));
  EXPECT_EQ(body.rfind("GET /c/echo?cookie=", 0), 0u);
  EXPECT_NE(body.find("one=1"), std::string::npos);
  EXPECT_NE(body.find("two=2"), std::string::npos);
  EXPECT_NE(body.find("Referer: " + first + "\r\n"), std::string::npos);
  // The outputs describe the last response alone.
  EXPECT_EQ(cookies, "three=3; Path=/c");
  EXPECT_EQ(headers.find("302"), std::string::npos);

  options.requestFlags = http::kRequestNoAutoRedirect;
  EXPECT_EQ(Text(http::HttpFetch(first, options)), "moved");
  EXPECT_EQ(outcome.status, 302);
}

TEST_F(HttpFetchTest, SendsTheCookiesAddedToTheStore) {
  http::AddCookies({
      "127.0.0.1\tFALSE\t/added\tFALSE\t0\tsession\tabc",
      "#HttpOnly_127.0.0.1\tFALSE\t/added\tFALSE\t0\thidden\txyz",
      "other.example\tFALSE\t/\tFALSE\t0\telsewhere\tno",
      "not a cookie line",
  });
  const std::string request = FetchRequestSeen(server->Http("/added/echo"), {});
  const auto cookieLine = request.find("\r\nCookie: ");
  ASSERT_NE(cookieLine, std::string::npos) << request;
  const std::string line =
      request.substr(cookieLine + 2, request.find("\r\n", cookieLine + 2) - cookieLine - 2);
  EXPECT_NE(line.find("session=abc"), std::string::npos) << line;
  EXPECT_NE(line.find("hidden=xyz"), std::string::npos) << line;
  EXPECT_EQ(line.find("elsewhere"), std::string::npos) << line;

  http::FetchOptions withoutCookies;
  withoutCookies.requestFlags = http::kRequestNoCookies;
  EXPECT_EQ(FetchRequestSeen(server->Http("/added/echo"), withoutCookies).find("Cookie:"),
            std::string::npos);
}

TEST_F(HttpFetchTest, GoesThroughTheProxyFromTheEnvironmentOrTheCall) {
  const std::string proxy = "127.0.0.1:" + std::to_string(server->HttpPort());
  setenv("http_proxy", ("http://" + proxy).c_str(), 1);
  const std::string viaEnvironment = FetchRequestSeen("http://photos.invalid/p.jpg", {});
  unsetenv("http_proxy");
  EXPECT_EQ(viaEnvironment.rfind(
                "GET http://photos.invalid/p.jpg HTTP/1.1\r\nHost: photos.invalid\r\n", 0),
            0u)
      << viaEnvironment;

  http::FetchOptions options;
  options.proxy = proxy;
  const std::string viaOption = FetchRequestSeen("http://photos.invalid/q.jpg", options);
  EXPECT_EQ(viaOption.rfind("GET http://photos.invalid/q.jpg HTTP/1.1\r\n", 0), 0u) << viaOption;
}

TEST_F(HttpFetchTest, KeepsWaitingWhileBytesStillArrive) {
  // A byte every 350 ms: never a stall of 600 ms, yet the whole transfer
  // outlasts any single wait without an event.
  http::FetchOptions options;
  http::FetchOutcome outcome;
  options.timeoutMs = 600;
  options.outcomeOut = &outcome;
  EXPECT_EQ(Text(http::HttpFetch(server->Http("/slow?ms=3500"), options)), "0123456789");
  EXPECT_TRUE(outcome.complete);
}

// A worker whose transfer neither moves nor ends: the watch gives up two
// seconds after the time-out, tells the worker to stop, and hands over an
// empty Stalled result.
TEST_F(HttpFetchTest, GivesUpOnAWorkerThatGoesSilent) {
  const auto stopped = std::make_shared<std::atomic<bool>>(false);
  http::SetTransferStandIn([stopped](const std::atomic<bool>& cancelled) {
    const gint64 end = g_get_monotonic_time() + gint64{20} * G_USEC_PER_SEC;
    while (!cancelled && g_get_monotonic_time() < end) g_usleep(10000);
    *stopped = cancelled.load();
  });
  http::FetchOptions options;
  options.timeoutMs = 300;
  std::optional<http::FetchResult> result;
  const gint64 start = g_get_monotonic_time();
  http::FetchCall call =
      http::StartFetch(server->Http("/never-asked"), options, [&result](http::FetchResult done) {
        result = std::move(done);
        platform::QuitMainLoop();
      });
  http::SetTransferStandIn({});
  RunLoopAtMost(15000);
  const gint64 elapsedMs = (g_get_monotonic_time() - start) / 1000;
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->body.empty());
  EXPECT_EQ(result->outcome.status, 0);
  EXPECT_FALSE(result->outcome.complete);
  EXPECT_EQ(result->outcome.failure, http::FetchFailure::Stalled);
  EXPECT_GE(elapsedMs, 2300);
  EXPECT_LT(elapsedMs, 10000) << "the watch gave up, not the worker";
  const gint64 deadline = g_get_monotonic_time() + gint64{5} * G_USEC_PER_SEC;
  while (!*stopped && g_get_monotonic_time() < deadline) g_usleep(10000);
  EXPECT_TRUE(*stopped) << "the worker was told to stop";
}

TEST_F(HttpFetchTest, HandsTheResultOverThroughThePoster) {
  const std::thread::id loopThread = std::this_thread::get_id();
  std::thread::id doneThread;
  std::optional<http::FetchResult> result;
  http::FetchCall call =
      http::StartFetch(server->Http("/slow?ms=300"), {}, [&](http::FetchResult done) {
        doneThread = std::this_thread::get_id();
        result = std::move(done);
        platform::QuitMainLoop();
      });
  EXPECT_TRUE(call.Pending());
  RunLoopAtMost(10000);
  EXPECT_FALSE(call.Pending());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(doneThread, loopThread);
  EXPECT_EQ(Text(result->body), "0123456789");
  EXPECT_EQ(result->outcome.status, 200);
  EXPECT_TRUE(result->outcome.complete);
  EXPECT_EQ(result->rawHeaders.rfind("HTTP/1.", 0), 0u) << result->rawHeaders;
}

// A cancel in the middle of a transfer closes its connection at once, also
// on a kept transport, and the result is never handed over.
TEST_F(HttpFetchTest, ACancelledFetchClosesItsConnectionAndNeverAnswers) {
  HeldConnection held;
  ASSERT_GT(held.Port(), 0);
  bool answered = false;
  http::FetchCall call =
      http::StartFetch("http://127.0.0.1:" + std::to_string(held.Port()) + "/p.jpg", {},
                       [&answered](const http::FetchResult&) { answered = true; });
  ASSERT_TRUE(held.WaitForRequest(5000)) << "the request did not arrive";
  const gint64 start = g_get_monotonic_time();
  call.Cancel();
  EXPECT_FALSE(call.Pending());
  ASSERT_TRUE(held.WaitForClose(5000)) << "the connection stayed open";
  const gint64 closedAfterMs = (g_get_monotonic_time() - start) / 1000;
  EXPECT_LT(closedAfterMs, 1000);
  platform::PendingCall end = platform::StartTimer(300, [] { platform::QuitMainLoop(); });
  RunLoopAtMost(5000);
  EXPECT_FALSE(answered);
}

// A label of its own for the connections one test makes, also when the
// tests are repeated within one run of the server.
std::string NewLabel() {
  static int next = 0;
  return "album" + std::to_string(++next);
}

// What the server says at `path` about the connections it served, asked on
// a socket of its own, since a fetch could itself close or reuse the
// connections it is to count.
std::string ServerSays(const FetchServer& server, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(server.HttpPort()));
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        response.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  close(fd);
  const auto body = response.find("\r\n\r\n");
  return body == std::string::npos ? response : response.substr(body + 4);
}

// "opened N open M": the connections that served the label's kept paths.
std::string ConnectionsSeen(const FetchServer& server, const std::string& label) {
  return ServerSays(server, "/connections?label=" + label);
}

constexpr std::size_t kPhotoSize = 150000;

std::string KeptPhoto(const FetchServer& server, bool secure, const std::string& label,
                      const std::string& query) {
  const std::string path = "/keep/" + label + "/bytes?size=" + std::to_string(kPhotoSize) + query;
  return secure ? server.Https(path) : server.Http(path);
}

TEST_F(HttpFetchTest, KeepsOneConnectionForAWholeAlbum) {
  const std::string photo = Payload(kPhotoSize);
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    const std::string label = NewLabel();
    for (int i = 1; i <= 20; ++i) {
      http::FetchOptions options;
      http::FetchOutcome outcome;
      options.outcomeOut = &outcome;
      options.caFile = server->Certificate();
      const auto body = http::HttpFetch(
          KeptPhoto(*server, secure, label, "&photo=" + std::to_string(i)), options);
      EXPECT_TRUE(Text(body) == photo) << "photo " << i;
      EXPECT_TRUE(outcome.complete) << "photo " << i;
    }
    EXPECT_EQ(ConnectionsSeen(*server, label), "opened 1 open 1");
  }
}

TEST_F(HttpFetchTest, EveryConnectionTrustsTheGivenCertificateAndResumesTheTlsSession) {
  // A server of its own: no connection or TLS session to it is kept yet.
  const FetchServer host;
  ASSERT_TRUE(host.Running());
  const std::string label = NewLabel();
  const auto fetch = [&](const std::string& caFile) {
    http::FetchOptions options;
    http::FetchOutcome outcome;
    options.outcomeOut = &outcome;
    options.caFile = caFile;
    http::HttpFetch(host.Https("/keep/" + label + "/bytes?size=1000&delay-ms=300"), options);
    return outcome;
  };
  const auto fetchAtOnce = [&](int count) {
    std::vector<http::FetchOutcome> outcomes(static_cast<std::size_t>(count));
    std::vector<std::thread> fetches;
    fetches.reserve(outcomes.size());
    for (auto& outcome : outcomes) {
      fetches.emplace_back([&] { outcome = fetch(host.Certificate()); });
    }
    for (std::thread& thread : fetches) thread.join();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      EXPECT_TRUE(outcomes[i].complete)
          << "fetch " << i << ": " << static_cast<int>(outcomes[i].failure);
    }
  };
  fetchAtOnce(1);
  // Two at once: one on the kept connection, one on a new one that resumes
  // the first one's TLS session.
  fetchAtOnce(2);
  EXPECT_EQ(ConnectionsSeen(host, label), "opened 2 open 2");
  EXPECT_EQ(ServerSays(host, "/resumed?label=" + label), "resumed 1");
  // As many as the program runs at once: the certificate, given once,
  // reaches every connection through the one store.
  fetchAtOnce(http::kMostTransfersAtOnce);
  EXPECT_EQ(ConnectionsSeen(host, label), "opened 6 open 6");

  // A fetch that trusts only the system's authorities gets neither a kept
  // connection nor a session made under the certificate.
  EXPECT_EQ(fetch("").failure, http::FetchFailure::Certificate);
  // Unless the certificate is made what a fetch without its own file trusts.
  http::SetDefaultTrustFile(host.Certificate());
  EXPECT_TRUE(fetch("").complete);
  http::SetDefaultTrustFile("");
  EXPECT_EQ(fetch("").failure, http::FetchFailure::Certificate);
  const std::string other = ::testing::TempDir() + "/other-authorities.pem";
  std::ofstream(other) << "no certificate in here\n";
  EXPECT_EQ(fetch(other).failure, http::FetchFailure::Tls) << "a file with no certificate in it";
  std::remove(other.c_str());
}

TEST_F(HttpFetchTest, ReplacesAKeptConnectionTheHostClosedWithoutAFailure) {
  struct CloseCase {
    const char* name;
    bool secure;
    const char* query;
  };
  const CloseCase cases[] = {
      {"the host closes after every second response", false, "&close-after=2"},
      {"the same over https", true, "&close-after=2"},
      {"the host takes every third request and closes unanswered", false, "&drop-after=2"},
      {"the same over https", true, "&drop-after=2"},
  };
  const std::string photo = Payload(kPhotoSize);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string label = NewLabel();
    for (int i = 1; i <= 20; ++i) {
      auto sink = std::make_shared<RecordingSink>();
      http::FetchOptions options;
      http::FetchOutcome outcome;
      options.outcomeOut = &outcome;
      options.caFile = server->Certificate();
      options.bodySink = sink;
      http::HttpFetch(KeptPhoto(*server, c.secure, label, c.query), options);
      EXPECT_TRUE(sink->body == photo) << "photo " << i;
      EXPECT_EQ(sink->finishes, 1) << "photo " << i;
      EXPECT_EQ(outcome.failure, http::FetchFailure::None) << "photo " << i;
      EXPECT_TRUE(outcome.complete) << "photo " << i;
    }
    // Two photos on each connection: the host really closed them.
    EXPECT_EQ(ConnectionsSeen(*server, label).rfind("opened 10 open ", 0), 0u);
  }
}

TEST_F(HttpFetchTest, NeverReusesAConnectionWhoseBodyBrokeOff) {
  struct BreakCase {
    const char* path;
    int timeoutMs;
    http::FetchFailure failure;
  };
  const BreakCase cases[] = {
      {"/stall", 500, http::FetchFailure::Stalled},
      {"/cut?size=150000", 90000, http::FetchFailure::CutShort},
  };
  const std::string photo = Payload(kPhotoSize);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string label = NewLabel();
    EXPECT_TRUE(Text(http::HttpFetch(KeptPhoto(*server, false, label, ""))) == photo);

    auto sink = std::make_shared<RecordingSink>();
    http::FetchOptions options;
    http::FetchOutcome outcome;
    options.outcomeOut = &outcome;
    options.timeoutMs = c.timeoutMs;
    options.bodySink = sink;
    http::HttpFetch(server->Http("/keep/" + label + c.path), options);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(sink->finishes, 0);

    EXPECT_TRUE(Text(http::HttpFetch(KeptPhoto(*server, false, label, ""))) == photo);
    EXPECT_EQ(ConnectionsSeen(*server, label), "opened 2 open 1");
  }
}

// Takes the first piece of a body and then hangs, as a write to a dead
// network disk would, until the test lets it go.
struct HangingSink : http::BodySink {
  std::atomic<bool> released{false};
  bool Restart() override { return true; }
  bool Append(std::span<const unsigned char>) override {
    while (!released) g_usleep(1000);
    return true;
  }
  bool Finish() override { return true; }
};

TEST_F(HttpFetchTest, AFetchAbandonedOnAKeptConnectionLeavesTheNextOneWorking) {
  const std::string label = NewLabel();
  const std::string photo = Payload(kPhotoSize);
  EXPECT_TRUE(Text(http::HttpFetch(KeptPhoto(*server, false, label, ""))) == photo);

  // The hanging sink keeps the transfer from ending or moving: the caller
  // stops waiting for it after its time-out and the grace.
  auto hanging = std::make_shared<HangingSink>();
  http::FetchOptions options;
  http::FetchOutcome outcome;
  options.outcomeOut = &outcome;
  options.timeoutMs = 200;
  options.bodySink = hanging;
  http::HttpFetch(KeptPhoto(*server, false, label, ""), options);
  EXPECT_EQ(outcome.failure, http::FetchFailure::Stalled);
  EXPECT_FALSE(outcome.complete);

  const gint64 start = g_get_monotonic_time();
  http::FetchOutcome next;
  http::FetchOptions nextOptions;
  nextOptions.outcomeOut = &next;
  EXPECT_TRUE(Text(http::HttpFetch(KeptPhoto(*server, false, label, ""), nextOptions)) == photo);
  const gint64 elapsedMs = (g_get_monotonic_time() - start) / 1000;
  EXPECT_TRUE(next.complete);
  EXPECT_LT(elapsedMs, 1000);
  hanging->released = true;
}

TEST_F(HttpFetchTest, ClosesKeptConnectionsLeftUnused) {
  const int idleLimitMs = http::TransportIdleLimitMs();
  http::SetTransportIdleLimitMs(300);
  const std::string label = NewLabel();
  EXPECT_EQ(http::HttpFetch(KeptPhoto(*server, false, label, "")).size(), kPhotoSize);
  EXPECT_EQ(ConnectionsSeen(*server, label), "opened 1 open 1");
  g_usleep(gulong{1500} * 1000);
  EXPECT_EQ(ConnectionsSeen(*server, label), "opened 1 open 0");
  http::SetTransportIdleLimitMs(idleLimitMs);
}

}  // namespace
