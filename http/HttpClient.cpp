#include "http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "http/CookieStore.h"
#include "http/HeaderBlock.h"
#include "http/MonotonicClock.h"
#include "http/TransportPool.h"
#include "platform/AsciiCase.h"

namespace http {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr std::string_view kLineEnd = "\r\n";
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
    client.lastMoveMs_ = MonotonicMs();
    try {
      // Every response of a redirect chain comes through here: keep the last.
      if (line.starts_with("HTTP/")) {
        client.rawHeaders.clear();
        client.received_.clear();
        client.reserved_ = false;
        client.bodyBytes_ = 0;
        // curl counts the bytes of each response of the chain from zero.
        client.stallWindowMs_ = client.lastMoveMs_;
        client.stallWindowBytes_ = 0;
        if (client.rules_.bodySink && !client.rules_.bodySink->Restart()) {
          client.sinkFailed_ = true;
          return 0;
        }
      }
      if (!WithoutLineEnd(line).empty()) client.rawHeaders.append(line);
    } catch (...) {
      return 0;
    }
    return line.size();
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* opaque) {
    auto& client = *static_cast<HttpClient*>(opaque);
    const std::size_t length = size * count;
    client.lastMoveMs_ = MonotonicMs();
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
    const std::int64_t now = MonotonicMs();
    if (uploaded != client.uploaded_) {
      client.uploaded_ = uploaded;
      client.lastMoveMs_ = now;
    }
    if (now - client.lastMoveMs_ >= client.timeoutMs_) {
      client.stalled_ = true;
      return 1;
    }
    if (client.rules_.stallMs > 0 && now - client.stallWindowMs_ >= client.rules_.stallMs) {
      const std::int64_t moved = downloaded + uploaded;
      if (moved - client.stallWindowBytes_ < client.rules_.stallBytes) {
        client.stalled_ = true;
        return 1;
      }
      client.stallWindowMs_ = now;
      client.stallWindowBytes_ = moved;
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
    : cancelled_(cancelled), rules_(std::move(rules)), timeoutMs_(std::max(rules_.timeoutMs, 1)) {}

HttpClient::~HttpClient() { CloseHandles(); }

bool HttpClient::OpenSession(const std::string& proxy) {
  CloseHandles();
  InitialiseCurlOnce();
  session_.reset(curl_easy_init());
  if (!session_) return false;

  CURL* easy = session_.get();
  const curl_write_callback onHeader = TransferCallbacks::OnHeader;
  const curl_write_callback onBody = TransferCallbacks::OnBody;
  const curl_xferinfo_callback onTransferInfo = TransferCallbacks::OnTransferInfo;
  // Only HTTP and HTTPS, also for every redirect: an address from a page must
  // never open a local file or another protocol.
  bool configured =
      SetOption(easy, CURLOPT_NOSIGNAL, 1L) &&
      // Reads of up to a photo's size, not curl's 16 KB: over http a few
      // reads, callbacks and sink writes for each photo instead of ten.
      SetOption(easy, CURLOPT_BUFFERSIZE, kReadBufferBytes) &&
      SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_)) &&
      SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
      SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
      SetOption(easy, CURLOPT_MAXREDIRS, kMaxRedirects) &&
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
      // The bundle alone, as one file: curl then keeps it parsed in the
      // transport for the next connection, which it does not with a
      // certificate folder (Debian's curl names /etc/ssl/certs by default,
      // with the same certificates as the bundle). A caller's own file is
      // then trusted instead of the system's, not beside them.
      SetOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  if (configured && !rules_.caFile.empty()) {
    configured = SetOption(easy, CURLOPT_CAINFO, rules_.caFile.c_str());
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

  CURL* easy = session_.get();
  const std::string target = TransferAddress(address_);
  const long follow = (requestFlags_ & kRequestNoAutoRedirect) ? 0L : 1L;
  bool configured = SetOption(easy, CURLOPT_URL, target.c_str()) &&
                    SetOption(easy, CURLOPT_FOLLOWLOCATION, follow);
  if (configured && (!address_.userName.empty() || !address_.password.empty())) {
    // Credentials go out only when the server asks for them, not with every request.
    configured = SetOption(easy, CURLOPT_USERNAME, address_.userName.c_str()) &&
                 SetOption(easy, CURLOPT_PASSWORD, address_.password.c_str()) &&
                 SetOption(easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }
  if (configured && !(requestFlags_ & kRequestNoCookies)) {
    // The empty file name switches the cookie engine on without reading a file.
    if (CURLSH* store = SharedCookies()) configured = SetOption(easy, CURLOPT_SHARE, store);
    configured = configured && SetOption(easy, CURLOPT_COOKIEFILE, "");
  }
  return configured;
}

bool HttpClient::SendRequest(const std::string& extraHeaders, int acceptCompressed,
                             const std::string& body, CURLM* transport) {
  if (!session_ || method_.empty() || !transport) return false;
  if (!ConfigureTransfer(extraHeaders, acceptCompressed, body)) return false;

  received_.clear();
  reserved_ = false;
  bodyBytes_ = 0;
  tooLarge_ = sinkFailed_ = stalled_ = false;
  rawHeaders.clear();
  cookies.clear();
  uploaded_ = 0;
  lastMoveMs_ = lastReportMs_ = stallWindowMs_ = MonotonicMs();
  stallWindowBytes_ = 0;
  EndTransfer(Perform(transport));
  TakeResponseCookies();
  return outcome.status > 0;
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
    if (curl_multi_poll(transport, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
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
  const auto result = static_cast<CURLcode>(code);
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
  outcome.failure = TransferFailure(result);
  if (result == CURLE_OK && rules_.bodySink) {
    bool finished = false;
    try {
      finished = rules_.bodySink->Finish();
    } catch (...) {
    }
    if (!finished) outcome.failure = FetchFailure::SinkFailed;
  }
  outcome.complete = outcome.failure == FetchFailure::None && status > 0;
}

FetchFailure HttpClient::TransferFailure(int code) const {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
      return FetchFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return FetchFailure::InvalidAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return FetchFailure::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return FetchFailure::Tls;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchFailure::Stalled;
    case CURLE_PARTIAL_FILE:
      return FetchFailure::CutShort;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return FetchFailure::Broken;
    case CURLE_BAD_CONTENT_ENCODING:
      return FetchFailure::Undecodable;
    case CURLE_WRITE_ERROR:
      if (tooLarge_) return FetchFailure::TooLarge;
      return sinkFailed_ ? FetchFailure::SinkFailed : FetchFailure::Other;
    case CURLE_ABORTED_BY_CALLBACK:
      if (stalled_) return FetchFailure::Stalled;
      return cancelled_ ? FetchFailure::Cancelled : FetchFailure::Other;
    default:
      return FetchFailure::Other;
  }
}

void HttpClient::CloseHandles() {
  session_.reset();
  headerLines_.reset();
}

bool HttpClient::ConfigureTransfer(const std::string& extraHeaders, int acceptCompressed,
                                   const std::string& body) {
  const bool isPost = method_ == "POST";
  auto lines = HeaderLines(ComposeHeaderBlock(extraHeaders, url_, acceptCompressed != 0, isPost));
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
  bool configured = SetOption(easy, CURLOPT_HTTPHEADER, list.get());
  if (method_ == "GET") {
    configured = configured && SetOption(easy, CURLOPT_HTTPGET, 1L);
  } else if (isPost) {
    configured =
        configured && SetOption(easy, CURLOPT_POST, 1L) &&
        SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
        SetOption(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (method_ == "HEAD") {
    configured = configured && SetOption(easy, CURLOPT_NOBODY, 1L);
  } else {
    configured = configured && SetOption(easy, CURLOPT_HTTPGET, 1L) &&
                 SetOption(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  headerLines_ = std::move(list);
  return configured;
}

void HttpClient::TakeResponseCookies() {
  std::string_view headers = rawHeaders;
  bool first = true;
  while (!headers.empty()) {
    const auto end = std::min(headers.find(kLineEnd), headers.size());
    const std::string_view line = headers.substr(0, end);
    headers.remove_prefix(std::min(end + kLineEnd.size(), headers.size()));
    if (!NamesHeader(line, "Set-Cookie")) continue;

    std::string_view value = line.substr(line.find(':') + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    if (!first) cookies.append(kLineEnd);
    cookies.append(value);
    first = false;
  }
}

}  // namespace http
