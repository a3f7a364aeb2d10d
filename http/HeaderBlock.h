#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace http {

// The request's header block: the caller's lines (a missing final "\r\n"
// added), then each default line whose name text the block does not yet
// contain, case-sensitively; the form Content-Type too when `isPost`.
std::string ComposeHeaderBlock(std::string_view extraHeaders, std::string_view referer,
                               bool acceptCompressed, bool isPost);

// The block's lines without their line ends; a CR or LF alone also ends a
// line, since no header line may carry one; empty lines are left out.
std::vector<std::string> HeaderLines(std::string_view block);

// True when a line names the header `name`, compared as HTTP compares names:
// without regard to case, followed directly by ':'.
bool NamesHeader(std::string_view line, std::string_view name);

}  // namespace http
