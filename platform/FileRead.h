#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

// The whole content of the file at `path` (GBK); nothing when it cannot be
// read or holds more than `maxBytes`.
std::optional<std::string> ReadWholeFile(std::string_view path, std::size_t maxBytes);

// A file read from its start in pieces of at most kPieceBytes, so that no
// read needs the file's size in memory. A symbolic link is never followed.
// One thread uses an object.
class FileReader {
public:
  static constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

  // Opens the regular file `path` (GBK) for reading.
  explicit FileReader(std::string_view path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // 0 when the file is open, else why not as an errno value: ENOENT when
  // there is none, ELOOP for a symbolic link, EISDIR or EINVAL for a folder
  // or anything else that is no regular file.
  int OpenError() const { return openError_; }

  // The file's facts as it was opened.
  const EntryFacts& Facts() const { return facts_; }

  // The next piece of the file; empty at its end or after a read error.
  std::string_view Next();

  // True when a read failed (not merely ended).
  bool Failed() const { return failed_; }

private:
  int fd_ = -1;
  int openError_ = 0;
  bool failed_ = false;
  EntryFacts facts_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace platform
