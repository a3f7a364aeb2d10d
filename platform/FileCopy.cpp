#include "platform/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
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

// The devices whose file system has refused a clone: what a file system
// offers does not change while the program runs, and each refused try costs
// a file made and removed. Takers on several threads share it.
std::mutex refusingLock;
std::set<dev_t>& RefusingClones() {
  static std::set<dev_t> devices;
  return devices;
}

bool MayClone(dev_t device) {
  std::lock_guard guard(refusingLock);
  return !RefusingClones().contains(device);
}

void RefusesClones(dev_t device) {
  std::lock_guard guard(refusingLock);
  RefusingClones().insert(device);
}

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

// Copies into a hidden file beside `target` and moves it onto the target's
// name once whole, so that a copy cut off never shows as a photo.
TakeOverWay Copy(int source, const struct stat& status, const std::string& target) {
  std::string hidden = HiddenPattern(target);
  Descriptor made{mkostemp(hidden.data(), O_CLOEXEC)};
  if (made.fd < 0) return TakeOverWay::kNone;
  const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
  if (CopyBytes(source, made.fd) && futimens(made.fd, times) == 0 && fsync(made.fd) == 0 &&
      MoveWithoutReplacing(Utf8ToGbk(hidden), Utf8ToGbk(target))) {
    return TakeOverWay::kCopy;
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
  // A clone appears whole or not at all, so it may go straight to the
  // target's name: until it does, the name holds an empty file, which no
  // pass takes for a photo. O_EXCL keeps an existing target as it is.
  if (MayClone(status.st_dev)) {
    Descriptor clone{open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (clone.fd < 0) return TakeOverWay::kNone;
    const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    const bool cloned = ioctl(clone.fd, FICLONE, input.fd) == 0;
    if (!cloned && (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL)) {
      RefusesClones(status.st_dev);
    }
    if (cloned && futimens(clone.fd, times) == 0) return TakeOverWay::kClone;
    unlink(to.c_str());
  }
  if (link(from.c_str(), to.c_str()) == 0) return TakeOverWay::kLink;
  if (errno == EEXIST) return TakeOverWay::kNone;
  return Copy(input.fd, status, to);
}

}  // namespace platform
