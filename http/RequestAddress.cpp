#include "http/RequestAddress.h"

#include <curl/curl.h>

#include "http/CurlHandles.h"
#include "text/AsciiCase.h"

namespace http {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// One part of a parsed address; nullopt when the address lacks it.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

long PortOf(CURLU* url) {
  // A scheme that curl has no default port for is, as for any HTTP
  // connection without a port, served on 80.
  const auto port = UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port) return 80;
  try {
    return std::stol(*port);
  } catch (...) {
    return 80;
  }
}

bool IsSchemeCharacter(char c) {
  return ascii::IsLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

AddressScheme SchemeOf(std::string_view address) {
  const std::size_t end = address.find("://");
  if (end == std::string_view::npos || end == 0) return AddressScheme::None;
  const std::string_view scheme = address.substr(0, end);
  for (const char c : scheme) {
    if (!IsSchemeCharacter(c)) return AddressScheme::None;
  }
  return ascii::EqualsIgnoringCase(scheme, "http") || ascii::EqualsIgnoringCase(scheme, "https")
             ? AddressScheme::Http
             : AddressScheme::Other;
}

std::optional<RequestAddress> ParseAddress(std::string_view url) {
  const auto end = url.find_last_not_of(kWhiteSpace);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string trimmed(url.substr(0, end + 1));

  InitialiseCurlOnce();
  UrlHandle parsed(curl_url());
  if (!parsed) return std::nullopt;
  if (curl_url_set(parsed.get(), CURLUPART_URL, trimmed.c_str(),
                   CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto host = UrlPart(parsed.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;

  RequestAddress address;
  address.host = std::move(*host);
  address.port = PortOf(parsed.get());
  address.secure = UrlPart(parsed.get(), CURLUPART_SCHEME) == "https";
  address.objectPath = UrlPart(parsed.get(), CURLUPART_PATH).value_or("/");
  if (const auto query = UrlPart(parsed.get(), CURLUPART_QUERY)) {
    address.objectPath.append("?").append(*query);
  }
  address.userName = UrlPart(parsed.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
  address.password = UrlPart(parsed.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
  return address;
}

std::string TransferAddress(const RequestAddress& address) {
  const std::string_view scheme = address.secure ? "https://" : "http://";
  const std::string port = std::to_string(address.port);
  std::string joined;
  joined.reserve(scheme.size() + address.host.size() + 1 + port.size() + address.objectPath.size());
  joined.append(scheme).append(address.host).append(":").append(port).append(address.objectPath);
  return joined;
}

}  // namespace http
