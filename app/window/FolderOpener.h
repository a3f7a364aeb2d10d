#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MainLoop.h"

// Shows the item at a GBK path in the desktop's file manager, a window on
// its parent folder with the item selected, and returns at once: `done`
// runs on the main loop with true when the file manager accepted, with
// false, and nothing shown, when the path does not exist. A trailing
// separator names a folder itself.
[[nodiscard]] platform::PendingCall OpenFolderAndSelect(std::string_view gbkPath,
                                                        std::function<void(bool)> done);

// The same for several items in one request: album folders of one parent
// are shown selected together in one file-manager window. `done` gets false
// when none of the paths exists; paths that do not exist are left out.
[[nodiscard]] platform::PendingCall OpenFoldersAndSelect(const std::vector<std::string>& gbkPaths,
                                                         std::function<void(bool)> done);
