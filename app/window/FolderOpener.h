#pragma once

#include <functional>
#include <string_view>

#include "platform/MainLoop.h"

// Shows the item at a GBK path in the desktop's file manager, a window on
// its parent folder with the item selected, and returns at once: `done`
// runs on the main loop with true when the file manager accepted, with
// false, and nothing shown, when the path does not exist. A trailing
// separator names a folder itself.
[[nodiscard]] platform::PendingCall OpenFolderAndSelect(std::string_view gbkPath,
                                                        std::function<void(bool)> done);
