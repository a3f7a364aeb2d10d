/*
 * Turns GBK paths into file items and hands them to the file manager as one request. Paths that do
 * not exist or yield no item are dropped first.
 */
#include "app/window/FolderOpener.h"

#include <utility>

#include "platform/FileManager.h"
#include "platform/Files.h"

platform::PendingCall OpenFolderAndSelect(std::string_view gbkPath,
                                          std::function<void(bool)> done) {
  const platform::FileItemPtr item =
      platform::PathExists(gbkPath) ? platform::FileItemFromPath(gbkPath) : nullptr;
  // With no item, the false answer goes through CallSoon, so the caller is handed a call to hold
  // either way.
  if (!item) {
    return platform::CallSoon([done = std::move(done)] {
      if (done) done(false);
    });
  }
  // The call holds what it needs of the item, which is released on return.
  return platform::ShowFileItem(*item, std::move(done));
}

platform::PendingCall OpenFoldersAndSelect(const std::vector<std::string>& gbkPaths,
                                           std::function<void(bool)> done) {
  std::vector<platform::FileItemPtr> items;
  for (const std::string& path : gbkPaths) {
    if (!platform::PathExists(path)) continue;
    if (platform::FileItemPtr item = platform::FileItemFromPath(path))
      items.push_back(std::move(item));
  }
  if (items.empty()) {
    return platform::CallSoon([done = std::move(done)] {
      if (done) done(false);
    });
  }
  // These pointers only borrow: `items` keeps ownership and must live until ShowFileItems has
  // returned.
  std::vector<const platform::FileItem*> shown;
  shown.reserve(items.size());
  for (const platform::FileItemPtr& item : items) shown.push_back(item.get());
  return platform::ShowFileItems(shown, std::move(done));
}
