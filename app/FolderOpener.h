#pragma once

#include <functional>
#include <string_view>

#include "platform/MainLoop.h"

// Shows the item at a GBK path in the desktop's file manager: a window on
// its parent folder with the item selected; a trailing separator names a
// folder itself. True when the file manager accepted; false, with nothing
// shown, when the path does not exist. The desktop's file-manager service
// has no way to put a name into edit mode, so with rename set the item is
// selected all the same.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
bool OpenFolderAndSelect(std::string_view path, bool rename);

// As above without waiting and without the rename flag: `done` runs on the
// main loop with true when the file manager accepted; with false, and nothing
// shown, when the path does not exist.
[[nodiscard]] platform::PendingCall OpenFolderAndSelect(std::string_view gbkPath,
                                                        std::function<void(bool)> done);
