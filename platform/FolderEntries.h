#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The entries of a folder, on the program's GBK path texts: listing them and
// moving or removing one by name. Blocking calls for any thread but the GUI's.

struct FolderEntry {
  std::string name;  // GBK, without the folder
  bool folder = false;
  std::int64_t size = 0;  // bytes of a regular file; 0 for anything else
};

// Every entry of `folder` but "." and "..", in no set order; symbolic links
// are followed. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(std::string_view folder);

// Renames `from` to `to` unless `to` exists; an existing `to` is never
// replaced. True when `from` now goes by `to`.
bool MoveWithoutReplacing(std::string_view from, std::string_view to);

// Removes the one name `path` (a file or an empty folder); true when it is gone.
bool RemoveEntry(std::string_view path);

}  // namespace platform
