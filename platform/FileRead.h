#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole content of the file at `path` (GBK); nothing when it cannot be
// read or holds more than `maxBytes`.
std::optional<std::string> ReadWholeFile(std::string_view path, std::size_t maxBytes);

}  // namespace platform
