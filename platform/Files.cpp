#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/FileSeam.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"

namespace platform {
namespace {

constexpr std::string_view kTemporaryMark = ".part-";
// The mark of TakeOverFile's copies in the making (platform/FileCopy.cpp).
constexpr std::string_view kTakeOverMark = ".take-";
constexpr std::string_view kTemporaryRandom = "XXXXXX";

// The hidden files that TemporaryFile objects of this process hold, so that a
// nested job's clean-up leaves an outer job's photo in flight alone. A
// TemporaryFile may end on a fetch's worker thread, hence the lock.
std::mutex heldLock;
std::set<std::string>& HeldTemporaryFiles() {
  static std::set<std::string> held;
  return held;
}

void Hold(const std::string& temporary) {
  std::lock_guard guard(heldLock);
  HeldTemporaryFiles().insert(temporary);
}

void LetGo(const std::string& temporary) {
  std::lock_guard guard(heldLock);
  HeldTemporaryFiles().erase(temporary);
}

// write() may take fewer bytes than offered (a signal, a full pipe of the
// kernel's buffers), so it is called until every byte is taken or it fails.
bool WriteAll(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// The temporary file sits in the target's own folder, so that the final
// rename stays on one file system and is atomic; its leading dot hides it.
std::string TemporaryPattern(std::string_view target) {
  const std::size_t nameStart = target.rfind(kPathSeparator) + 1;  // 0 when none
  const std::string_view folder = target.substr(0, nameStart);
  const std::string_view name = target.substr(nameStart);
  std::string pattern;
  pattern.reserve(folder.size() + 1 + name.size() + kTemporaryMark.size() +
                  kTemporaryRandom.size());
  pattern.append(folder).append(".").append(name).append(kTemporaryMark).append(kTemporaryRandom);
  return pattern;
}

// A name that TemporaryPattern or a takeover's copy makes: ".", a name,
// ".part-" or ".take-", and six characters.
bool IsTemporaryName(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kTemporaryRandom.size();
  if (name.size() <= tail + 1 || name.front() != '.') return false;
  const std::string_view mark = name.substr(name.size() - tail, kTemporaryMark.size());
  return mark == kTemporaryMark || mark == kTakeOverMark;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string ProgramDirectory() {
  std::error_code error;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  const std::size_t separator = program.rfind(kPathSeparator);
  if (error || separator == std::string::npos) return {};
  return Utf8ToGbk(std::string_view(program).substr(0, separator));
}

bool PathExists(std::string_view path) {
  struct stat status;
  return stat(GbkToUtf8(path).c_str(), &status) == 0;
}

EntryFacts LookAt(std::string_view path) {
  struct stat status;
  if (lstat(GbkToUtf8(path).c_str(), &status) != 0) return {};
  return FactsOf(status);
}

EntryFacts FactsOf(const struct stat& status) {
  EntryFacts facts;
  facts.kind = S_ISREG(status.st_mode)   ? EntryKind::kFile
               : S_ISDIR(status.st_mode) ? EntryKind::kFolder
               : S_ISLNK(status.st_mode) ? EntryKind::kLink
                                         : EntryKind::kOther;
  if (facts.kind == EntryKind::kFile) facts.stamp.bytes = status.st_size;
  facts.stamp.modifiedNs = Nanoseconds(status.st_mtim);
  facts.stamp.changedNs = Nanoseconds(status.st_ctim);
  facts.stamp.inode = status.st_ino;
  facts.stamp.device = status.st_dev;
  return facts;
}

std::string ErrorText(int error) { return Utf8ToGbk(g_strerror(error)); }

bool RenameWithoutReplacing(const std::string& fromUtf8, const std::string& toUtf8) {
  if (renameat2(AT_FDCWD, fromUtf8.c_str(), AT_FDCWD, toUtf8.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // A file system without RENAME_NOREPLACE still refuses a link onto an
  // existing name, so a link and an unlink give the same guarantee; a kill
  // between the two leaves both names on the one file, which loses nothing.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(fromUtf8.c_str(), toUtf8.c_str()) != 0) return false;
  return unlink(fromUtf8.c_str()) == 0;
}

std::int64_t FileSize(std::string_view path) {
  struct stat status;
  if (stat(GbkToUtf8(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

bool CreateFolder(std::string_view path) { return mkdir(GbkToUtf8(path).c_str(), 0777) == 0; }

bool MayChangeFolder(std::string_view path) {
  // access() asks with the real user's rights, which are the program's own,
  // and also answers for a file system mounted read-only.
  return access(GbkToUtf8(path).c_str(), W_OK | X_OK) == 0;
}

std::string PrepareFolder(std::string_view path) {
  const std::string folder = GbkToUtf8(path);
  struct stat status;
  if (lstat(folder.c_str(), &status) != 0) {
    if (errno != ENOENT || mkdir(folder.c_str(), 0777) != 0) return Utf8ToGbk(g_strerror(errno));
  } else if (S_ISLNK(status.st_mode)) {
    return "是符号链接,未跟随"_gbk;
  } else if (!S_ISDIR(status.st_mode)) {
    return Utf8ToGbk(g_strerror(ENOTDIR));
  }
  // access() asks with the real user's rights, which are the program's own,
  // and also answers for a file system mounted read-only.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return Utf8ToGbk(g_strerror(errno));
  return {};
}

bool RemoveFile(std::string_view path) { return unlink(GbkToUtf8(path).c_str()) == 0; }

bool WriteFileAtomically(std::string_view path, std::span<const unsigned char> bytes) {
  TemporaryFile file(path);
  return file.Append(bytes) && file.Flush() && file.CommitReplacing();
}

TemporaryFile::TemporaryFile(std::string_view target) : target_(GbkToUtf8(target)) {
  if (target_.empty() || target_.back() == kPathSeparator) return;
  temporary_ = TemporaryPattern(target_);
  // Mode 0666 lets the umask decide, as for any file the user creates.
  fd_ = g_mkstemp_full(temporary_.data(), O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    temporary_.clear();
    return;
  }
  Hold(temporary_);
}

TemporaryFile::~TemporaryFile() { Discard(); }

bool TemporaryFile::Restart() {
  if (!Ready() || flushed_) return false;
  failed_ = ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0;
  size_ = 0;
  return !failed_;
}

bool TemporaryFile::Append(std::span<const unsigned char> bytes) {
  if (!Ready() || flushed_) return false;
  failed_ = !WriteAll(fd_, bytes);
  size_ += static_cast<std::int64_t>(bytes.size());
  return !failed_;
}

bool TemporaryFile::Flush() {
  if (!Ready() || flushed_) return false;
  const bool synced = fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -2;  // closed, but the file is still there to be committed
  flushed_ = true;
  failed_ = !synced || !closed;
  return !failed_;
}

std::optional<MappedFile> TemporaryFile::MapContent() const {
  if (!flushed_ || failed_ || temporary_.empty()) return std::nullopt;
  return MappedFile::Open(temporary_);
}

bool TemporaryFile::Commit() { return Finish(false); }

bool TemporaryFile::CommitReplacing() { return Finish(true); }

bool TemporaryFile::Finish(bool replacing) {
  if (!flushed_ || failed_ || temporary_.empty()) {
    Discard();
    return false;
  }
  FileStep();
  const bool renamed = replacing ? std::rename(temporary_.c_str(), target_.c_str()) == 0
                                 : RenameWithoutReplacing(temporary_, target_);
  if (!renamed) {
    Discard();
    return false;
  }
  LetGo(temporary_);
  temporary_.clear();
  failed_ = true;  // nothing more to do with it
  return true;
}

void TemporaryFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  failed_ = true;
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  LetGo(temporary_);
  temporary_.clear();
}

void RemoveLeftoverTemporaryFiles(std::string_view folder) {
  const std::string path = GbkToUtf8(folder);
  const std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return;
  std::lock_guard guard(heldLock);
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!IsTemporaryName(name) || entry->d_type == DT_LNK) continue;
    const std::string file = path + kPathSeparator + std::string(name);
    if (!HeldTemporaryFiles().contains(file)) unlink(file.c_str());
  }
}

}  // namespace platform
