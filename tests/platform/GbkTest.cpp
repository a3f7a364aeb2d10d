// The conversions between the program's GBK texts and the UTF-8 of file
// names and the toolkit: what becomes of bytes that are not GBK, and of NULs.
#include <gtest/gtest.h>

#include <string>

#include "platform/Gbk.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

TEST(GbkTest, GbkToUtf8ReplacesEveryBrokenSequenceAndGoesOn) {
  struct Case {
    const char* name;
    std::string gbk;
    std::string utf8;
  };
  const Case cases[] = {
      {"two-byte characters", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文
      {"a four-byte GB18030 character", "\x81\x30\x81\x30", "\xC2\x80"},
      {"a lead byte cut off at the end", "a\xD6", "a" + kReplacement},
      {"a lead byte alone", "\xD6", kReplacement},
      {"a four-byte character cut off", "a\x81\x30", "a" + kReplacement},
      {"a lead byte before ASCII", "\xD6/b", kReplacement + "/b"},
      {"a byte that starts nothing",
       "a\xFF"
       "b",
       "a" + kReplacement + "b"},
      {"a NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::GbkToUtf8(c.gbk), c.utf8);
  }
}

TEST(GbkTest, Utf8ToGbkKeepsNulsAndReplacesInvalidBytes) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string gbk;
  };
  const Case cases[] = {
      {"two characters", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"a NUL inside", std::string("\xE4\xB8\xAD\0\xE6\x96\x87", 7),
       std::string("\xD6\xD0\0\xCE\xC4", 5)},
      {"a NUL at each end", std::string("\0a\0", 3), std::string("\0a\0", 3)},
      {"an invalid byte", "a\xFF", "a\x84\x31\xA4\x37"},  // U+FFFD in GB18030
      // Converted a buffer of 64 KiB at a time: 中 across the first end, an
      // emoji (four bytes in GB18030) further on.
      {"a text of many buffers",
       std::string(65535, 'a') + "\xE4\xB8\xAD" + std::string(70000, 'b') + "\xF0\x9F\x98\x80",
       std::string(65535, 'a') + "\xD6\xD0" + std::string(70000, 'b') + "\x94\x39\xFC\x36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::Utf8ToGbk(c.utf8), c.gbk);
  }
}

}  // namespace
