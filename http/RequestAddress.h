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

// Canonicalises an address (trailing white space dropped, unsafe bytes
// percent-escaped, "." and ".." segments removed) and cracks it; nullopt
// when it cannot be parsed or names no host.
std::optional<RequestAddress> ParseAddress(std::string_view url);

// The address the transfer is made to: https when `secure`, otherwise http
// whatever the scheme written, with host, port and request target.
std::string TransferAddress(const RequestAddress& address);

}  // namespace http
