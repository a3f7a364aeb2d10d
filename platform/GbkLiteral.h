#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Gbk.h"

// A text of the program, written in UTF-8 as it reads in the source, in the
// GBK bytes that the page, the status line and the file names speak.
// Example: SetStatus("下载完成"_gbk) shows 下载完成 (CF C2 D4 D8 CD EA B3 C9).
inline std::string operator""_gbk(const char* text, std::size_t length) {
  return platform::Utf8ToGbk(std::string_view(text, length));
}
