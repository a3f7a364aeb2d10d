#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// The request's header block: the caller's lines (a missing final "\r\n"
// added), then each default line whose name text the block does not yet
// contain, case-sensitively; the form Content-Type too when `isPost`. No
// default Referer line when `referer` is nullopt.
std::string ComposeHeaderBlock(std::string_view extraHeaders,
                               std::optional<std::string_view> referer, bool acceptCompressed,
                               bool isPost);

// The values of the Set-Cookie lines of raw response headers, in their
// order, joined by "\r\n".
std::string SetCookieValues(std::string_view rawHeaders);

// The block's lines without their line ends; a CR or LF alone also ends a
// line, since no header line may carry one; empty lines are left out.
std::vector<std::string> HeaderLines(std::string_view block);

// True when a line names the header `name`, compared as HTTP compares names:
// without regard to case, followed directly by ':'.
bool NamesHeader(std::string_view line, std::string_view name);

}  // namespace http
