#include "platform/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/Files.h"
#include "platform/Gbk.h"

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::vector<FolderEntry> ListFolder(std::string_view folder) {
  std::vector<FolderEntry> entries;
  const std::unique_ptr<DIR, DirCloser> dir(opendir(GbkToUtf8(folder).c_str()));
  if (!dir) return entries;
  const int dirFd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry item{Utf8ToGbk(name), false, 0};
    struct stat status;
    if (fstatat(dirFd, entry->d_name, &status, 0) == 0) {
      item.folder = S_ISDIR(status.st_mode);
      if (S_ISREG(status.st_mode)) item.size = status.st_size;
    }
    entries.push_back(std::move(item));
  }
  return entries;
}

bool MoveWithoutReplacing(std::string_view from, std::string_view to) {
  const std::string source = GbkToUtf8(from);
  const std::string target = GbkToUtf8(to);
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // A file system without RENAME_NOREPLACE still refuses a link onto an
  // existing name, so a link and an unlink give the same guarantee.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(source.c_str(), target.c_str()) != 0) return false;
  return unlink(source.c_str()) == 0;
}

bool RemoveEntry(std::string_view path) { return remove(GbkToUtf8(path).c_str()) == 0; }

}  // namespace platform
