#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/RequestAddress.h"

namespace http {

// True for the statuses whose Location the fetch follows: 301, 302, 303, 307, 308.
bool IsFollowedRedirect(long status);

// The method of the request that follows a redirect, as browsers and curl
// choose it: GET after a 303 (but HEAD stays HEAD) and after a 301 or 302
// to a POST; otherwise the method as it was.
std::string RedirectMethod(long status, const std::string& method);

// True when two addresses share scheme, host (compared without case) and port.
bool SameOrigin(const RequestAddress& a, const RequestAddress& b);

// The address's origin as a Referer shows it: scheme, host in lower case, the
// port where it is not the scheme's default, and "/".
// Example: https://Photos.Example:8443/a?t=1 gives "https://photos.example:8443/".
std::string OriginReferer(const RequestAddress& address);

// The address as a Referer carries it: without the user name and password
// of its authority, as browsers send it, and otherwise as written.
// Example: "http://me:secret@Photos.Example/p.jpg" gives "http://Photos.Example/p.jpg".
std::string RefererAddress(std::string_view address);

// The Referer of a request to `target` that a fetch of `photoAddress`
// (parsed as `photo`) led to, under the rule browsers apply by default
// (strict-origin-when-cross-origin): the whole photo address (less any user
// name and password) on its own origin, only the photo address's origin on another one, none when
// the request goes from https to http.
std::optional<std::string> RefererFor(const std::string& photoAddress, const RequestAddress& photo,
                                      const RequestAddress& target);

}  // namespace http
