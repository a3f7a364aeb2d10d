#include "app/FolderOpener.h"

#include "platform/FileManager.h"
#include "platform/Files.h"

bool OpenFolderAndSelect(std::string_view path, bool /*rename*/) {
  if (!platform::PathExists(path)) return false;
  const platform::FileItemPtr item = platform::FileItemFromPath(path);
  if (!item) return false;
  // The item is released on return, whatever the file manager answered.
  return platform::ShowFileItem(*item);
}
