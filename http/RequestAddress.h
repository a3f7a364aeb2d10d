#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// The parts of an address that one request is made from.
struct RequestAddress {
  std::string host;        // as the parse gives it; an IPv6 host keeps its brackets
  long port = 0;           // explicit, else the scheme's default, else 80
  bool secure = false;     // the scheme was https
  std::string objectPath;  // canonical path and query: the request target
  std::string userName;    // decoded; empty when the address names none
  std::string password;
};

// The scheme an address names before its first "://".
enum class AddressScheme {
  None,   // none: no "://", nothing before it, or a byte before it that no scheme holds
  Http,   // http or https, in any case
  Other,  // any other scheme
};

// What `address`, as it is written, names as its scheme; a scheme is made of
// letters, digits, '+', '-' and '.'. The one test of "is this an http or
// https address" for the fetch, the photos and the links of a page.
// Example: "HTTPS://h/1.jpg" is Http, "ftp://h/1.jpg" Other, "h/1.jpg" and
// "h/?next=ftp://x" None.
AddressScheme SchemeOf(std::string_view address);

// Canonicalises an address (trailing white space dropped, unsafe bytes
// percent-escaped, "." and ".." segments removed) and cracks it; nullopt
// when it cannot be parsed or names no host.
std::optional<RequestAddress> ParseAddress(std::string_view url);

// The address the transfer is made to: https when `secure`, otherwise http
// whatever the scheme written, with host, port and request target.
std::string TransferAddress(const RequestAddress& address);

}  // namespace http
