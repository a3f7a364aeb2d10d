/*
 * Reads and sets a file's modification time by its GBK path, following symbolic links.
 */
#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/Gbk.h"

namespace platform {

bool SetModificationTime(std::string_view path, std::int64_t unixSeconds) {
  // Element 0 is the access time, which UTIME_OMIT leaves alone; element 1 sets whole seconds,
  // with 0 nanoseconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
  return utimensat(AT_FDCWD, GbkToUtf8(path).c_str(), times, 0) == 0;
}

std::int64_t ModificationTime(std::string_view path) {
  struct stat status;
  if (stat(GbkToUtf8(path).c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec;
}

}  // namespace platform
