/*
 * Reads files in two ways: ReadWholeFile gathers a file up to a size limit, while FileReader hands
 * out one piece at a time from a single reused buffer. Both retry a read that a signal
 * interrupted.
 */
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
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
      // Set only at the end of the file, so a failed or oversized read never yields partial
      // content; an empty file gives an empty string.
      result = std::move(content);
      break;
    }
    // Tested before appending: exactly maxBytes is still accepted.
    if (content.size() + static_cast<std::size_t>(got) > maxBytes) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return result;
}

FileReader::FileReader(std::string_view path) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the open.
  fd_ = open(GbkToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd_ < 0) {
    openError_ = errno;
    return;
  }
  struct stat status;
  if (fstat(fd_, &status) != 0) {
    openError_ = errno;
  } else {
    facts_ = FactsOf(status);
    if (facts_.kind != EntryKind::kFile) {
      openError_ = facts_.kind == EntryKind::kFolder ? EISDIR : EINVAL;
    }
  }
  if (openError_ != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  buffer_ = std::make_unique<char[]>(kPieceBytes);
}

FileReader::~FileReader() {
  if (fd_ >= 0) close(fd_);
}

// The view points into the reader's buffer and holds only until the next call. Empty means the end
// or an error, which failed_ tells apart; the descriptor is closed then, so later calls stay
// empty.
std::string_view FileReader::Next() {
  while (fd_ >= 0) {
    const ssize_t got = read(fd_, buffer_.get(), kPieceBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) return {buffer_.get(), static_cast<std::size_t>(got)};
    failed_ = got < 0;
    close(fd_);
    fd_ = -1;
  }
  return {};
}

}  // namespace platform
