#pragma once

#include <string>
#include <string_view>

namespace platform {

// Rewrites markup the engine serialised in the modern form (lower-case
// element names, every attribute value quoted) into the legacy form: element
// names upper-case and non-empty attribute values made only of ASCII letters,
// digits, '-', '_' and '.' unquoted. Text, character references, comments and
// the raw content of script-like elements pass unchanged. UTF-8 in and out.
std::string LegacyMarkup(std::string_view modernMarkup);

}  // namespace platform
