#pragma once

#include <string>
#include <string_view>

namespace platform {

// The program's texts are GBK; GTK, WebKit and file names speak UTF-8. Both
// directions use GB18030, GBK's superset, so no character is ever lost.

// The UTF-8 form of a GBK text; a byte that starts no GBK character, and a
// character cut off at the end, become U+FFFD. Example: "a\xD6" gives "a\uFFFD".
std::string GbkToUtf8(std::string_view gbk);

// The GBK (GB18030) form of a UTF-8 text; invalid UTF-8 bytes become U+FFFD
// and a NUL stays a NUL.
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace platform
