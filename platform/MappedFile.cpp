/*
 * Maps a regular file for reading and keeps the mapping for the life of one owner. A size of 0
 * means there is nothing to unmap, which the destructor, the moves and an empty file all rely on.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

MappedFile::~MappedFile() {
  if (size_ > 0) munmap(const_cast<unsigned char*>(data_), size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (size_ > 0) munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

std::optional<MappedFile> MappedFile::Open(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<MappedFile> mapped;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of 0, so an empty file becomes an empty object rather than a failure.
    if (size == 0) {
      mapped = MappedFile();
    } else if (void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
               data != MAP_FAILED) {
      // Decoders read from the first byte to the last.
      madvise(data, size, MADV_SEQUENTIAL);
      mapped = MappedFile(static_cast<const unsigned char*>(data), size);
    }
  }
  // The mapping outlives the descriptor, so it is closed on success and failure alike.
  close(fd);
  return mapped;
}

}  // namespace platform
