#include "http/RedirectRule.h"

namespace http {
namespace {

std::string LowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && LowerCased(text.substr(0, prefix.size())) == prefix;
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

bool IsHttpTarget(std::string_view target) {
  return StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://");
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

std::optional<std::string> RefererFor(const std::string& photoAddress, const RequestAddress& photo,
                                      const RequestAddress& target) {
  if (SameOrigin(photo, target)) return photoAddress;
  if (photo.secure && !target.secure) return std::nullopt;
  return OriginReferer(photo);
}

}  // namespace http
