#include "http/RedirectRule.h"

#include <algorithm>

namespace http {
namespace {

std::string LowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string RedirectMethod(long status, const std::string& method) {
  if (status == 303 && method != "HEAD") return "GET";
  if ((status == 301 || status == 302) && method == "POST") return "GET";
  return method;
}

bool SameOrigin(const RequestAddress& a, const RequestAddress& b) {
  return a.secure == b.secure && a.port == b.port && LowerCased(a.host) == LowerCased(b.host);
}

std::string OriginReferer(const RequestAddress& address) {
  std::string origin = address.secure ? "https://" : "http://";
  origin += LowerCased(address.host);
  if (address.port != (address.secure ? 443 : 80)) origin += ":" + std::to_string(address.port);
  origin += "/";
  return origin;
}

std::string RefererAddress(std::string_view address) {
  // The authority follows "scheme://", or a leading "//", or opens an
  // address written without a scheme, and ends at the path, query or fragment.
  std::size_t start = 0;
  const std::size_t scheme = address.find("://");
  if (scheme != std::string_view::npos && address.find_first_of("/?#") > scheme) {
    start = scheme + 3;
  } else if (address.starts_with("//")) {
    start = 2;
  }
  const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const std::size_t at = address.substr(start, end - start).rfind('@');
  std::string referer(address);
  if (at != std::string_view::npos) referer.erase(start, at + 1);
  return referer;
}

std::optional<std::string> RefererFor(const std::string& photoAddress, const RequestAddress& photo,
                                      const RequestAddress& target) {
  if (SameOrigin(photo, target)) return RefererAddress(photoAddress);
  if (photo.secure && !target.secure) return std::nullopt;
  return OriginReferer(photo);
}

}  // namespace http
