#pragma once

#include <webkit2/webkit2.h>

namespace platform {

// Connects what the browser does on its own to the program's rules: no
// download is started or taken, a new window opens in the view itself, and
// while *silent holds, script dialogs are answered, permissions denied and
// file choosers cancelled without showing anything. `silent` outlives the view.
void AttachBrowserPolicy(WebKitWebView* view, const bool* silent);

}  // namespace platform
