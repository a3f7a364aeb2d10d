#include "http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "http/CookieStore.h"
#include "http/HeaderBlock.h"
#include "http/RedirectRule.h"
#include "http/TransferFailure.h"
#include "http/TransportPool.h"
#include "http/TrustStore.h"
#include "text/AsciiCase.h"

namespace http {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr long kMaxRedirects = 20;
// A Content-Length beyond this is not believed far enough to reserve it at once.
constexpr curl_off_t kMaxReserve = curl_off_t{512} * 1024 * 1024;
constexpr std::int64_t kReportIntervalMs = 1000;
constexpr long kReadBufferBytes = 128L * 1024;

// How long the transfer waits for its sockets before it looks at its time
// limits and the caller's cancel again, as curl's own blocking perform does.
constexpr int kPollMs = 1000;

template <typename Value>
bool SetOption(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

// Upper-cases ASCII letters and leaves two-byte GBK characters as they are.
std::string UpperCased(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      ++i;
    } else {
      text[i] = ascii::ToUpper(text[i]);
    }
  }
  return text;
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

bool AppendLine(HeaderList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (!head) return false;
  static_cast<void>(list.release());
  list.reset(head);
  return true;
}

}  // namespace

struct TransferCallbacks {
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* opaque) {
    auto& client = *static_cast<HttpClient*>(opaque);
    const std::string_view line(data, size * count);
    client.lastMoveMs_ = SteadyMs();
    try {
      // Every response of a redirect chain comes through here: keep the last.
      if (line.starts_with("HTTP/")) {
        client.rawHeaders.clear();
        client.received_.clear();
        client.reserved_ = false;
        client.discardBody_ = false;
        client.bodyBytes_ = 0;
        // curl counts the bytes of each response of the chain from zero.
        client.stallWatch_.Restart(client.lastMoveMs_);
        if (client.rules_.bodySink && !client.rules_.bodySink->Restart()) {
          client.sinkFailed_ = true;
          return 0;
        }
      }
      if (!WithoutLineEnd(line).empty()) {
        client.rawHeaders.append(line);
      } else {
        client.discardBody_ = client.IsFollowedResponse();
      }
    } catch (...) {
      return 0;
    }
    return line.size();
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* opaque) {
    auto& client = *static_cast<HttpClient*>(opaque);
    const std::size_t length = size * count;
    client.lastMoveMs_ = SteadyMs();
    // The body of a redirect that is followed is nobody's: the next
    // response's comes instead.
    if (client.discardBody_) return length;
    client.bodyBytes_ += static_cast<std::int64_t>(length);
    if (client.rules_.maxBodyBytes > 0 && client.bodyBytes_ > client.rules_.maxBodyBytes) {
      client.tooLarge_ = true;
      return 0;
    }
    if (const auto& sink = client.rules_.bodySink) {
      bool taken = false;
      try {
        taken = sink->Append({reinterpret_cast<const unsigned char*>(data), length});
      } catch (...) {
      }
      if (!taken) client.sinkFailed_ = true;
      return taken ? length : 0;
    }
    if (!client.reserved_) {
      client.reserved_ = true;
      curl_off_t expected = -1;
      if (curl_easy_getinfo(client.session_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) ==
              CURLE_OK &&
          expected > 0) {
        try {
          client.received_.reserve(static_cast<std::size_t>(std::min(expected, kMaxReserve)));
        } catch (...) {
          // Without the reservation the buffer still grows as the bytes come.
        }
      }
    }
    // As bytes of the buffer's own type the copy is one memmove, not a loop.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    try {
      client.received_.insert(client.received_.end(), bytes, bytes + length);
    } catch (...) {
      return 0;  // out of memory ends the transfer; what came so far stays
    }
    return length;
  }

  static int OnTransferInfo(void* opaque, curl_off_t, curl_off_t downloaded, curl_off_t,
                            curl_off_t uploaded) {
    auto& client = *static_cast<HttpClient*>(opaque);
    if (client.cancelled_) return 1;
    const std::int64_t now = SteadyMs();
    if (uploaded != client.uploaded_) {
      client.uploaded_ = uploaded;
      client.lastMoveMs_ = now;
    }
    if (now - client.lastMoveMs_ >= client.timeoutMs_) {
      client.stalled_ = true;
      return 1;
    }
    if (client.stallWatch_.Stalled(now, downloaded + uploaded, downloaded)) {
      client.stalled_ = true;
      return 1;
    }
    if (client.lastMoveMs_ > client.lastReportMs_ &&
        now - client.lastReportMs_ >= kReportIntervalMs) {
      client.lastReportMs_ = now;
      try {
        if (client.onProgress) client.onProgress();
      } catch (...) {
      }
    }
    return 0;
  }
};

HttpClient::HttpClient(const std::atomic<bool>& cancelled, TransferRules rules)
    : cancelled_(cancelled),
      rules_(std::move(rules)),
      timeoutMs_(std::max(rules_.timeoutMs, 1)),
      stallWatch_(rules_.stall) {}

HttpClient::~HttpClient() { CloseHandles(); }

bool HttpClient::OpenSession(const std::string& proxy) {
  CloseHandles();
  InitialiseCurlOnce();
  session_.reset(curl_easy_init());
  if (!session_) return false;

  CURL* easy = session_.get();
  errorText_.assign(CURL_ERROR_SIZE, '\0');
  const curl_write_callback onHeader = TransferCallbacks::OnHeader;
  const curl_write_callback onBody = TransferCallbacks::OnBody;
  const curl_xferinfo_callback onTransferInfo = TransferCallbacks::OnTransferInfo;
  // Only HTTP and HTTPS: an address from a page must never open a local
  // file or another protocol (redirects are checked where they are followed).
  bool configured =
      SetOption(easy, CURLOPT_NOSIGNAL, 1L) &&
      SetOption(easy, CURLOPT_ERRORBUFFER, errorText_.data()) &&
      // Reads of up to a photo's size, not curl's 16 KB: over http a few
      // reads, callbacks and sink writes for each photo instead of ten.
      SetOption(easy, CURLOPT_BUFFERSIZE, kReadBufferBytes) &&
      SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_)) &&
      SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
      SetOption(easy, CURLOPT_FOLLOWLOCATION, 0L) &&
      SetOption(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
      SetOption(easy, CURLOPT_SSL_VERIFYPEER, 1L) && SetOption(easy, CURLOPT_SSL_VERIFYHOST, 2L) &&
      SetOption(easy, CURLOPT_HEADERFUNCTION, onHeader) &&
      SetOption(easy, CURLOPT_HEADERDATA, this) && SetOption(easy, CURLOPT_WRITEFUNCTION, onBody) &&
      SetOption(easy, CURLOPT_WRITEDATA, this) && SetOption(easy, CURLOPT_NOPROGRESS, 0L) &&
      SetOption(easy, CURLOPT_XFERINFOFUNCTION, onTransferInfo) &&
      SetOption(easy, CURLOPT_XFERINFODATA, this) &&
      // A kept connection unused for the idle limit is not reused, also
      // when its transport was never idle long enough to be closed.
      SetOption(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(IdleLimitSeconds())) &&
      // A transfer removed while its name still resolves must not wait for
      // the resolver: the next fetch may be waiting for this transport.
      SetOption(easy, CURLOPT_QUICK_EXIT, 1L) &&
      // A caller's own file is trusted instead of the system's, not beside them.
      TrustFileFor(easy, rules_.caFile);
  // Every fetch keeps the hosts' TLS sessions in the one share, so that a new
  // connection to a host resumes one: a round trip and the certificate check
  // saved. Its cookies are used only as OpenRequest says.
  if (CURLSH* share = SharedCookies(); configured && share) {
    configured = SetOption(easy, CURLOPT_SHARE, share);
  }
  // A Content-Length over the limit is refused before any byte of the body.
  if (configured && rules_.maxBodyBytes > 0) {
    configured =
        SetOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rules_.maxBodyBytes));
  }
  // The empty list asks curl to decode every encoding it knows; the request
  // keeps its own lines, as ConfigureTransfer names Accept-Encoding itself.
  if (configured && rules_.decodeContent) configured = SetOption(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (configured && !proxy.empty()) configured = SetOption(easy, CURLOPT_PROXY, proxy.c_str());
  if (!configured) session_.reset();
  return configured;
}

bool HttpClient::OpenRequest(const std::string& url, const std::string& verb,
                             std::uint32_t requestFlags) {
  if (!session_) return false;
  const auto start = url.find_first_not_of(kWhiteSpace);
  url_ = start == std::string::npos ? std::string() : url.substr(start);
  auto address = ParseAddress(url_);
  if (!address) {
    outcome.failure = FetchFailure::InvalidAddress;
    return false;
  }
  address_ = std::move(*address);
  requestFlags_ = requestFlags;
  if (requestFlags_ & kRequestSecure) address_.secure = true;
  method_ = verb.empty() ? std::string("GET") : UpperCased(verb);

  follow_ = (requestFlags_ & kRequestNoAutoRedirect) == 0;
  target_ = address_;

  CURL* easy = session_.get();
  const std::string target = TransferAddress(address_);
  bool configured = SetOption(easy, CURLOPT_URL, target.c_str());
  if (configured && (!address_.userName.empty() || !address_.password.empty())) {
    // Credentials go out only when the server asks for them, not with every request.
    configured = SetOption(easy, CURLOPT_USERNAME, address_.userName.c_str()) &&
                 SetOption(easy, CURLOPT_PASSWORD, address_.password.c_str()) &&
                 SetOption(easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }
  if (configured && !(requestFlags_ & kRequestNoCookies)) {
    // The empty file name switches the cookie engine on without reading a
    // file; the engine then sends from and stores into the shared store.
    configured = SetOption(easy, CURLOPT_COOKIEFILE, "");
  }
  return configured;
}

bool HttpClient::SendRequest(const std::string& extraHeaders, int acceptCompressed,
                             const std::string& body, CURLM* transport) {
  if (!session_ || method_.empty() || !transport) return false;
  rawHeaders.clear();
  cookies.clear();
  std::string method = method_;
  std::string requestBody = body;
  std::optional<std::string> referer = RefererAddress(url_);
  for (int hop = 0;; ++hop) {
    if (!ConfigureTransfer(extraHeaders, acceptCompressed, method, requestBody, referer))
      return false;
    EndTransfer(PerformOnce(transport));
    if (!FollowRedirect(hop, method, requestBody, referer)) break;
  }
  if (outcome.complete && rules_.bodySink) FinishSink();
  cookies = SetCookieValues(rawHeaders);
  return outcome.status > 0;
}

void HttpClient::FinishSink() {
  bool finished = false;
  try {
    finished = rules_.bodySink->Finish();
  } catch (...) {
  }
  if (!finished) {
    outcome.failure = FetchFailure::SinkFailed;
    outcome.complete = false;
  }
}

void HttpClient::StartResponse() {
  received_.clear();
  reserved_ = false;
  discardBody_ = false;
  bodyBytes_ = 0;
  tooLarge_ = sinkFailed_ = stalled_ = false;
  rawHeaders.clear();
  uploaded_ = 0;
  lastMoveMs_ = lastReportMs_ = SteadyMs();
  stallWatch_.Restart(lastMoveMs_);
  errorText_[0] = '\0';
}

int HttpClient::PerformOnce(CURLM* transport) {
  CURL* easy = session_.get();
  StartResponse();
  const int code = Perform(transport);
  long newConnections = 0;
  if (!IsMalformedAnswer(code, errorText_.c_str()) ||
      curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &newConnections) != CURLE_OK ||
      newConnections > 0 || cancelled_) {
    return code;
  }
  // curl itself asks again only when a kept connection turns out closed;
  // garbage on it gets the same second chance here, on a new connection.
  if (!SetOption(easy, CURLOPT_FRESH_CONNECT, 1L)) return code;
  StartResponse();
  const int again = Perform(transport);
  return SetOption(easy, CURLOPT_FRESH_CONNECT, 0L) ? again : static_cast<int>(CURLE_FAILED_INIT);
}

bool HttpClient::IsFollowedResponse() const {
  if (!follow_) return false;
  // Read from the headers themselves: curl's own view of the status and
  // the Location is not settled while the headers still come.
  const std::vector<std::string> lines = HeaderLines(rawHeaders);
  if (lines.empty()) return false;
  const std::string& statusLine = lines.front();
  const auto blank = statusLine.find(' ');
  long status = 0;
  if (blank != std::string::npos) status = std::strtol(statusLine.c_str() + blank + 1, nullptr, 10);
  return IsFollowedRedirect(status) &&
         std::any_of(lines.begin() + 1, lines.end(),
                     [](const std::string& line) { return NamesHeader(line, "Location"); });
}

bool HttpClient::FollowRedirect(int hop, std::string& method, std::string& body,
                                std::optional<std::string>& referer) {
  if (!follow_ || !outcome.complete || !IsFollowedRedirect(outcome.status)) return false;
  CURL* easy = session_.get();
  const char* location = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
    return false;
  const auto fail = [this](FetchFailure failure) {
    outcome.failure = failure;
    outcome.complete = false;
    return false;
  };
  if (hop + 1 > kMaxRedirects) return fail(FetchFailure::Other);
  auto next = SchemeOf(location) == AddressScheme::Http ? ParseAddress(location) : std::nullopt;
  if (!next) return fail(FetchFailure::InvalidAddress);

  // As curl does, the credentials of the address go to its own host alone.
  if (!SameOrigin(*next, address_) && (!address_.userName.empty() || !address_.password.empty())) {
    if (!SetOption(easy, CURLOPT_USERNAME, static_cast<const char*>(nullptr)) ||
        !SetOption(easy, CURLOPT_PASSWORD, static_cast<const char*>(nullptr)))
      return fail(FetchFailure::Other);
  }
  const std::string nextMethod = RedirectMethod(outcome.status, method);
  if (nextMethod != method) body.clear();
  method = nextMethod;
  referer = RefererFor(url_, address_, *next);
  target_ = std::move(*next);
  const std::string address = TransferAddress(target_);
  if (!SetOption(easy, CURLOPT_URL, address.c_str())) return fail(FetchFailure::Other);
  return true;
}

bool HttpClient::ReadBody() {
  bodyData = std::move(received_);
  received_ = ByteData();
  return !bodyData.empty();
}

int HttpClient::IdleLimitSeconds() { return std::max(1, (TransportIdleLimitMs() + 999) / 1000); }

int HttpClient::Perform(CURLM* transport) {
  CURL* easy = session_.get();
  if (curl_multi_add_handle(transport, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(transport, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(transport, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || cancelled_) break;
    // Wakes when the stall rule falls due, not only once a second.
    const std::int64_t dueMs = stallWatch_.MsUntilDue(SteadyMs());
    const int waitMs =
        dueMs < 0 ? kPollMs : static_cast<int>(std::min<std::int64_t>(dueMs + 1, kPollMs));
    if (curl_multi_poll(transport, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // Removing an unfinished transfer closes its connection, so that no later
  // fetch reads the rest of this body as its own.
  if (curl_multi_remove_handle(transport, easy) != CURLM_OK) result = CURLE_FAILED_INIT;
  return result;
}

void HttpClient::EndTransfer(int code) {
  CURL* easy = session_.get();
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  const char* contentType = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK) {
    contentType = nullptr;
  }
  curl_off_t retryAfter = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter) != CURLE_OK) retryAfter = 0;

  outcome.status = status;
  outcome.contentType = contentType ? contentType : "";
  outcome.retryAfterSeconds = retryAfter > 0 ? static_cast<long>(retryAfter) : -1;
  outcome.failure = FailureOfTransfer(code, errorText_.c_str(),
                                      {.tooLarge = tooLarge_,
                                       .sinkFailed = sinkFailed_,
                                       .stalled = stalled_,
                                       .cancelled = cancelled_});
  outcome.complete = outcome.failure == FetchFailure::None && status > 0;
}

void HttpClient::CloseHandles() {
  session_.reset();
  headerLines_.reset();
}

bool HttpClient::ConfigureTransfer(const std::string& extraHeaders, int acceptCompressed,
                                   const std::string& method, const std::string& body,
                                   std::optional<std::string_view> referer) {
  const bool isPost = method == "POST";
  auto lines =
      HeaderLines(ComposeHeaderBlock(extraHeaders, referer, acceptCompressed != 0, isPost));
  // curl would add these lines of its own unless one names them; a line
  // with the bare name keeps them out.
  const auto named = [&lines](std::string_view name) {
    return std::any_of(lines.begin(), lines.end(),
                       [name](const std::string& line) { return NamesHeader(line, name); });
  };
  if (!named("Accept")) lines.emplace_back("Accept:");
  if (rules_.decodeContent && !named("Accept-Encoding")) lines.emplace_back("Accept-Encoding:");
  if (isPost && !named("Content-Type")) lines.emplace_back("Content-Type:");
  if (isPost && !named("Expect")) lines.emplace_back("Expect:");

  HeaderList list;
  for (const auto& line : lines) {
    if (!AppendLine(list, line)) return false;
  }

  CURL* easy = session_.get();
  bool configured = SetOption(easy, CURLOPT_HTTPHEADER, list.get()) &&
                    SetOption(easy, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  if (method == "GET") {
    configured = configured && SetOption(easy, CURLOPT_HTTPGET, 1L);
  } else if (isPost) {
    configured =
        configured && SetOption(easy, CURLOPT_POST, 1L) &&
        SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
        SetOption(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (method == "HEAD") {
    configured = configured && SetOption(easy, CURLOPT_NOBODY, 1L);
  } else {
    configured = configured && SetOption(easy, CURLOPT_HTTPGET, 1L) &&
                 SetOption(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  headerLines_ = std::move(list);
  return configured;
}

}  // namespace http
