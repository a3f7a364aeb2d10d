#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace platform {

// The entries of a folder, on the program's GBK path texts: listing them and
// moving or removing one by name. Blocking calls for any thread but the GUI's.

struct FolderEntry {
  std::string name;  // GBK, without the folder
  EntryFacts facts;  // a symbolic link is a kLink, not what it points to
};

// Every entry of `folder` but "." and "..", in no set order; symbolic links
// are not followed. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(std::string_view folder);

// Renames `from` to `to` unless `to` exists; an existing `to` is never
// replaced. True when `from` now goes by `to`; on failure errno says why.
bool MoveWithoutReplacing(std::string_view from, std::string_view to);

// Removes the one name `path` (a file, a link or an empty folder); true when
// it is gone. A link is removed itself, never what it points to.
bool RemoveEntry(std::string_view path);

// Removes `path` only when it is a regular file of 0 bytes (no photo: what a
// fetch of an empty body once left); true when it did.
bool RemoveEmptyFile(std::string_view path);

}  // namespace platform
