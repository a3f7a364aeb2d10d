#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace platform {

// A file's content mapped read-only into memory, unmapped when the object
// goes. The mapping stays valid after the file is removed; only the pages
// read are brought in.
class MappedFile {
public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The file's bytes; empty for an empty file.
  [[nodiscard]] std::span<const unsigned char> Bytes() const { return {data_, size_}; }

  // Maps the file at `path` (UTF-8, as the system takes it); nullopt when it
  // cannot be opened or mapped.
  static std::optional<MappedFile> Open(const std::string& path);

private:
  MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
