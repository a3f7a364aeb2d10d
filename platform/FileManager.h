#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/MainLoop.h"

namespace platform {

// One file or folder, as the desktop's file manager is asked to show it.
struct FileItem;

struct FileItemRelease {
  void operator()(FileItem* item) const;
};
using FileItemPtr = std::unique_ptr<FileItem, FileItemRelease>;

// The item a GBK path names; a trailing separator names the folder itself,
// not its contents. Null for the empty path.
FileItemPtr FileItemFromPath(std::string_view path);

// Asks the desktop's file manager to open the item's parent folder with the
// item selected, and returns at once: `done` runs on the main loop with true
// when the file manager accepted within the file-manager time. Where none
// answers, opens the parent folder with the desktop's handler for folders,
// which cannot select the item, and yields false. The item may be released before the answer.
[[nodiscard]] PendingCall ShowFileItem(const FileItem& item, std::function<void(bool)> done);

// The same for several items in one request, so that items of one folder
// are shown selected together in one window. Where none answers, opens the
// first item's parent folder.
[[nodiscard]] PendingCall ShowFileItems(const std::vector<const FileItem*>& items,
                                        std::function<void(bool)> done);

// How long the file manager is given to answer; 5000 ms unless set.
void SetFileManagerTimeoutMs(int ms);

// How many items have been made and not yet released in this process.
int FileItemsAlive();

}  // namespace platform
