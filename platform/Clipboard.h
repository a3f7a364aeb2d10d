#pragma once

#include <string_view>

namespace platform {

// Puts a GBK text on the desktop's clipboard (and the primary selection, for
// a middle click), where a paste finds it as UTF-8. Main loop only.
void CopyToClipboard(std::string_view gbkText);

}  // namespace platform
