#include "platform/Files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Gbk.h"

namespace platform {
namespace {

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
  constexpr std::string_view kSuffix = ".part-XXXXXX";
  std::string pattern;
  pattern.reserve(folder.size() + 1 + name.size() + kSuffix.size());
  pattern.append(folder).append(".").append(name).append(kSuffix);
  return pattern;
}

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

bool CreateFolder(std::string_view path) { return mkdir(GbkToUtf8(path).c_str(), 0777) == 0; }

bool WriteFileAtomically(std::string_view path, std::span<const unsigned char> bytes) {
  const std::string target = GbkToUtf8(path);
  if (target.empty() || target.back() == kPathSeparator) return false;
  std::string temporary = TemporaryPattern(target);
  // Mode 0666 lets the umask decide, as for any file the user creates.
  const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (written && closed && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace platform
