#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The time an HTTP date names (a Last-Modified value), in seconds since 1970
// UTC: the IMF-fixdate, and the two obsolete forms that HTTP/1.1 readers
// must still accept; nothing for any other text or an impossible date.
// Example: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT"
// and "Sun Nov  6 08:49:37 1994" all give 784111777.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

// The value of the Last-Modified line in a response's raw header block,
// without the blanks around it; empty when there is none. Example:
// "HTTP/1.1 200 OK\r\nlast-modified:  Sun, 06 Nov 1994 08:49:37 GMT\r\n" gives
// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string LastModifiedText(std::string_view rawHeaders);
