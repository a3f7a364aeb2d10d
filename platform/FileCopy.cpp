#include "platform/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/FolderEntries.h"
#include "platform/Gbk.h"

namespace platform {
namespace {

// Closes a descriptor when the scope ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// A hidden name beside `target` (UTF-8) for the file being made, so that the
// target's name only ever appears with the whole content.
std::string HiddenPattern(const std::string& target) {
  const std::size_t nameStart = target.rfind('/') + 1;  // 0 when none
  return target.substr(0, nameStart) + "." + target.substr(nameStart) + ".take-XXXXXX";
}

bool CopyBytes(int from, int to) {
  for (;;) {
    const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    break;
  }
  // copy_file_range refuses some pairs of file systems: plain reads and writes.
  if (lseek(from, 0, SEEK_SET) != 0 || ftruncate(to, 0) != 0 || lseek(to, 0, SEEK_SET) != 0) {
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
  }
}

// Fills a hidden file beside `target` by clone or copy and moves it onto the
// target's name; kNone when either way failed.
TakeOverWay MakeFromBytes(int source, const struct stat& status, const std::string& target,
                          bool mayClone) {
  std::string hidden = HiddenPattern(target);
  Descriptor made{mkostemp(hidden.data(), O_CLOEXEC)};
  if (made.fd < 0) return TakeOverWay::kNone;
  TakeOverWay way = TakeOverWay::kNone;
  if (mayClone && ioctl(made.fd, FICLONE, source) == 0) {
    way = TakeOverWay::kClone;
  } else if (!mayClone && CopyBytes(source, made.fd) && fsync(made.fd) == 0) {
    way = TakeOverWay::kCopy;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
  if (way != TakeOverWay::kNone && futimens(made.fd, times) == 0 &&
      MoveWithoutReplacing(Utf8ToGbk(hidden), Utf8ToGbk(target))) {
    return way;
  }
  unlink(hidden.c_str());
  return TakeOverWay::kNone;
}

}  // namespace

TakeOverWay TakeOverFile(std::string_view source, std::string_view target) {
  const std::string from = GbkToUtf8(source);
  const std::string to = GbkToUtf8(target);
  Descriptor input{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat status;
  if (input.fd < 0 || fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return TakeOverWay::kNone;
  }
  struct stat existing;
  if (lstat(to.c_str(), &existing) == 0) return TakeOverWay::kNone;
  if (const TakeOverWay cloned = MakeFromBytes(input.fd, status, to, true);
      cloned != TakeOverWay::kNone) {
    return cloned;
  }
  if (link(from.c_str(), to.c_str()) == 0) return TakeOverWay::kLink;
  if (errno == EEXIST) return TakeOverWay::kNone;
  return MakeFromBytes(input.fd, status, to, false);
}

}  // namespace platform
