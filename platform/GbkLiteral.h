#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Gbk.h"

namespace platform {

// True when the compiler already wrote this file's literals in GBK.
inline constexpr bool kLiteralsAreGbk = static_cast<unsigned char>("中"[0]) == 0xD6;

}  // namespace platform

// A text of the program, written as it reads in the source, in the GBK bytes
// that the page, the status line and the file names speak.
// Example: SetStatus("下载完成"_gbk) shows 下载完成 (CF C2 D4 D8 CD EA B3 C9).
inline std::string operator""_gbk(const char* text, std::size_t length) {
  if constexpr (platform::kLiteralsAreGbk) return std::string(text, length);
  return platform::Utf8ToGbk(std::string_view(text, length));
}
