#include "platform/FileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Gbk.h"

namespace platform {

std::optional<std::string> ReadWholeFile(std::string_view path, std::size_t maxBytes) {
  const int fd = open(GbkToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[1 << 15];
  std::optional<std::string> result;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (got == 0) {
      result = std::move(content);
      break;
    }
    if (content.size() + static_cast<std::size_t>(got) > maxBytes) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return result;
}

}  // namespace platform
