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

#include "platform/Gbk.h"

namespace platform {
namespace {

constexpr std::string_view kTemporaryMark = ".part-";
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

// A name that TemporaryPattern makes: ".", a name, ".part-" and six characters.
bool IsTemporaryName(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kTemporaryRandom.size();
  return name.size() > tail + 1 && name.front() == '.' &&
         name.substr(name.size() - tail, kTemporaryMark.size()) == kTemporaryMark;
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

std::int64_t FileSize(std::string_view path) {
  struct stat status;
  if (stat(GbkToUtf8(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

bool CreateFolder(std::string_view path) { return mkdir(GbkToUtf8(path).c_str(), 0777) == 0; }

std::string PrepareFolder(std::string_view path) {
  const std::string folder = GbkToUtf8(path);
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) {
    if (errno != ENOENT || mkdir(folder.c_str(), 0777) != 0) return Utf8ToGbk(g_strerror(errno));
  } else if (!S_ISDIR(status.st_mode)) {
    return Utf8ToGbk(g_strerror(ENOTDIR));
  }
  // access() asks with the real user's rights, which are the program's own,
  // and also answers for a file system mounted read-only.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return Utf8ToGbk(g_strerror(errno));
  return {};
}

bool WriteFileAtomically(std::string_view path, std::span<const unsigned char> bytes) {
  TemporaryFile file(path);
  return file.Append(bytes) && file.Flush() && file.Commit();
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

bool TemporaryFile::Commit() {
  if (!flushed_ || failed_ || temporary_.empty()) {
    Discard();
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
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
    if (!IsTemporaryName(name)) continue;
    const std::string file = path + kPathSeparator + std::string(name);
    if (!HeldTemporaryFiles().contains(file)) unlink(file.c_str());
  }
}

}  // namespace platform
