#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Sets the modification time of the file at `path` (GBK) to `unixSeconds`
// (seconds since 1970 UTC); its access time stays. True on success.
bool SetModificationTime(std::string_view path, std::int64_t unixSeconds);

// The modification time of the file at `path` (GBK) in whole seconds since
// 1970 UTC; -1 when there is no such file.
std::int64_t ModificationTime(std::string_view path);

}  // namespace platform
