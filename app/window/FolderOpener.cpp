#include "app/window/FolderOpener.h"

#include "platform/FileManager.h"
#include "platform/Files.h"

platform::PendingCall OpenFolderAndSelect(std::string_view gbkPath,
                                          std::function<void(bool)> done) {
  const platform::FileItemPtr item =
      platform::PathExists(gbkPath) ? platform::FileItemFromPath(gbkPath) : nullptr;
  if (!item) {
    return platform::CallSoon([done = std::move(done)] {
      if (done) done(false);
    });
  }
  // The call holds what it needs of the item, which is released on return.
  return platform::ShowFileItem(*item, std::move(done));
}
