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

#include "platform/FileSeam.h"
#include "platform/Gbk.h"
#include "platform/Sha256.h"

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
// target's name only ever appears with the whole content; a kill leaves it
// for RemoveLeftoverTemporaryFiles.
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

enum class Made { kDone, kTargetTaken, kFailed };

// Makes the hidden file beside `target`, fills it with `fill` and gives it the
// source's modification time, then renames it onto the free target's name.
template <typename Fill>
Made MakeHidden(const struct stat& status, const std::string& target, bool syncFirst, Fill fill) {
  std::string hidden = HiddenPattern(target);
  FileStep();
  Descriptor made{mkostemp(hidden.data(), O_CLOEXEC)};
  if (made.fd < 0) return Made::kFailed;
  const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
  if (fill(made.fd) && futimens(made.fd, times) == 0 && (!syncFirst || fsync(made.fd) == 0)) {
    FileStep();
    if (RenameWithoutReplacing(hidden, target)) return Made::kDone;
    const bool taken = errno == EEXIST;
    unlink(hidden.c_str());
    return taken ? Made::kTargetTaken : Made::kFailed;
  }
  unlink(hidden.c_str());
  return Made::kFailed;
}

}  // namespace

TakeOverResult TakeOverFile(std::string_view source, std::string_view target,
                            const TakeOverVouch& vouch) {
  const std::string from = GbkToUtf8(source);
  const std::string to = GbkToUtf8(target);
  TakeOverResult result;
  // O_NONBLOCK: a FIFO in a photo's place must not hang the open.
  Descriptor input{open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (input.fd < 0) {
    result.sourceIsLink = errno == ELOOP;
    return result;
  }
  struct stat status;
  if (fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode)) return result;
  if (vouch && !vouch(FactsOf(status).stamp, [&] { return Sha256OfOpenFile(input.fd); })) {
    result.refused = true;
    return result;
  }
  const auto done = [&](TakeOverWay way, const struct stat& made) {
    result.way = way;
    result.target = FactsOf(made).stamp;
    return result;
  };
  const auto made = [&](TakeOverWay way) {
    struct stat after;
    if (lstat(to.c_str(), &after) != 0) return result;
    return done(way, after);
  };
  const bool byCopy = TakeOverByCopy();
  if (!byCopy && MayClone(status.st_dev)) {
    int cloneError = 0;
    const Made cloned = MakeHidden(status, to, false, [&](int fd) {
      if (ioctl(fd, FICLONE, input.fd) == 0) return true;
      cloneError = errno;
      return false;
    });
    if (cloned == Made::kDone) return made(TakeOverWay::kClone);
    if (cloned == Made::kTargetTaken) {
      result.targetTaken = true;
      return result;
    }
    if (cloneError == EOPNOTSUPP || cloneError == ENOTTY || cloneError == EINVAL ||
        cloneError == EXDEV) {
      RefusesClones(status.st_dev);
    }
  }
  if (!byCopy) {
    FileStep();
    if (link(from.c_str(), to.c_str()) == 0) {
      // The name may have gone to another file since it was opened: only a
      // link to the file that was vouched for is kept.
      struct stat linked;
      if (lstat(to.c_str(), &linked) == 0 && linked.st_ino == status.st_ino &&
          linked.st_dev == status.st_dev) {
        return done(TakeOverWay::kLink, linked);
      }
      unlink(to.c_str());
    } else if (errno == EEXIST) {
      result.targetTaken = true;
      return result;
    }
  }
  const Made copied = MakeHidden(status, to, true, [&](int fd) { return CopyBytes(input.fd, fd); });
  if (copied == Made::kDone) return made(TakeOverWay::kCopy);
  result.targetTaken = copied == Made::kTargetTaken;
  return result;
}

}  // namespace platform
