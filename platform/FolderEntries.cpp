/*
 * Lists a folder and moves or removes single entries, turning GBK paths into UTF-8 for the system
 * and listed names back into GBK. Each changing call runs FileStep just before its system call, so
 * a hook sees the folder as it stood before that step.
 */
#include "platform/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/FileSeam.h"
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
    FolderEntry item{Utf8ToGbk(name), {}};
    struct stat status;
    // Looks up the raw UTF-8 name relative to the open folder, so no path is joined or converted
    // again. An entry gone since readdir stays listed, as kMissing.
    if (fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      item.facts = FactsOf(status);
    }
    entries.push_back(std::move(item));
  }
  return entries;
}

bool MoveWithoutReplacing(std::string_view from, std::string_view to) {
  FileStep();
  return RenameWithoutReplacing(GbkToUtf8(from), GbkToUtf8(to));
}

bool RemoveEntry(std::string_view path) {
  FileStep();
  // remove() unlinks a file or link but uses rmdir on a folder, so a folder with entries in it
  // fails and stays.
  return remove(GbkToUtf8(path).c_str()) == 0;
}

bool RemoveEmptyFile(std::string_view path) {
  const std::string file = GbkToUtf8(path);
  struct stat status;
  // lstat reports a link as itself, so a link to an empty file fails S_ISREG and is kept.
  if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0) {
    return false;
  }
  FileStep();
  return unlink(file.c_str()) == 0;
}

}  // namespace platform
