#pragma once

#include <string>
#include <string_view>

namespace platform {

// A typed address as a browser's address bar opens it: surrounding white
// space dropped, and "http://" put in front when it names no scheme; the
// empty text when nothing is left. UTF-8 in and out.
std::string BrowserAddress(std::string_view typed);

}  // namespace platform
