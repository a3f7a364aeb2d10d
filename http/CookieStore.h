#pragma once

#include <string>
#include <vector>

// Declared as curl declares it, so that this header needs no curl header.
using CURLSH = void;

namespace http {

// The process-wide cookie store that every fetch sends from and stores into,
// so that a session cookie set by one photo host reaches its next photo; it
// also keeps the hosts' TLS sessions for those fetches. Safe to use from any
// thread.
CURLSH* SharedCookies();

// Adds cookies to the store, each given as a Netscape cookie-file line
// ("domain\tTRUE|FALSE\tpath\tTRUE|FALSE\texpires\tname\tvalue", the
// domain optionally prefixed "#HttpOnly_"); malformed lines are ignored.
void AddCookies(const std::vector<std::string>& netscapeLines);

}  // namespace http
