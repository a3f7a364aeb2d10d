/*
 * Checks the text helpers that work on GBK byte strings: length, ordering, joining, the text
 * array, search, extraction, replacement and trimming. Most tests run a table of cases through one
 * function, with SCOPED_TRACE naming the row that failed. Positions count bytes from one, so a
 * two-byte character such as 中 takes up two of them, and a failed search yields -1. The `_gbk`
 * literals give the GBK bytes of the quoted text, while rows in hex spell out bytes that may begin
 * or end inside a character.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

TEST(TextTest, LengthAndOrder) {
  EXPECT_EQ(TextLength(""), 0);
  // Length is in bytes: 中 and 文 take two each and the letter one, so 2 + 2 + 1 = 5.
  EXPECT_EQ(TextLength("中文a"_gbk), 5);

  struct Case {
    std::string_view a, b;
    int expected;
  };
  // Bytes compare as unsigned: 0x80 is 128 and sorts after "a" (97), where a signed char would
  // make it negative and turn the order round. A default-constructed view, which has a null
  // pointer, equals "".
  const Case cases[] = {
      {"", "", 0},      {"", {}, 0},        {"a", "", 1},
      {"", "a", -1},    {"abc", "abd", -1}, {"ab", "abc", -1},
      {"abc", "ab", 1}, {"\x80", "a", 1},   {"\xD6\xD0", "\xD6\xD0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=\"" << c.a << "\" b=\"" << c.b << "\"");
    EXPECT_EQ(CompareTexts(c.a, c.b), c.expected);
  }
}

TEST(TextTest, JoinTextsPutsPartsInOrderAndSkipsAbsentOnes) {
  const std::string owned = "b";
  EXPECT_EQ(JoinTexts("状态："_gbk, std::string_view{}, owned, "", std::string_view("c")),
            "状态：bc"_gbk);
  EXPECT_EQ(JoinTexts(""), "");
  // The explicit length keeps the zero byte in the view. Built from the bare literal, it would end
  // after the x.
  EXPECT_EQ(JoinTexts(std::string_view("x\0y", 3), "z"), std::string("x\0yz", 4));
}

TEST(TextTest, ArrayIsOneBasedAndOwnsItsTexts) {
  TextArray array;
  EXPECT_EQ(ElementCount(array), 0);
  {
    // The source string is changed and then destroyed before the array is read, so getting "first"
    // back shows that Append made a copy.
    std::string temporary = "first";
    array.Append(temporary);
    temporary = "changed";
  }
  array.Append(std::string("second"));
  EXPECT_EQ(ElementCount(array), 2);
  EXPECT_EQ(array.Element(1), "first");
  EXPECT_EQ(array.Element(2), "second");
  // An index outside 1 to 2 gives an empty text on either side.
  EXPECT_EQ(array.Element(0), "");
  EXPECT_EQ(array.Element(3), "");
  array.Clear();
  EXPECT_EQ(ElementCount(array), 0);
}

TEST(TextTest, FindText) {
  struct Case {
    std::string text, needle;
    int start;
    bool ignoreCase;
    int expected;
  };
  // A start below 1 searches from the first byte. In six bytes a two-byte needle last fits at 6 -
  // 2 + 1 = 5, so start 5 finds it and start 6 cannot.
  const Case cases[] = {
      {"abcabc", "c", 0, false, 3},
      {"abcabc", "c", -5, false, 3},
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "bc", 5, false, 5},
      {"abcabc", "bc", 6, false, -1},  // past the last place the needle fits
      {"abcabc", "c", INT_MAX, false, -1},
      {"", "a", 0, false, -1},
      {"abc", "", 0, false, -1},
      {"ab", "abc", 0, false, -1},
      {"ABC", "b", 0, false, -1},
      {"ABC", "b", 0, true, 2},
      {"xxAbC", "abc", 0, true, 3},
      {"a-b aB-c", "AB-", 0, true, 5},
      {"Ａ"_gbk, "ａ"_gbk, 0, true, -1},  // full-width letters do not fold
      {"僡"_gbk, "傾"_gbk, 0, true, -1},  // 83 61 and 83 41: second bytes do not fold either
      {"x傾A"_gbk, "傾a"_gbk, 0, true, 2},
      // A second byte that equals the needle is stepped over with its character.
      {"乗"_gbk, "\\", 0, false, -1},
      {"乗\\"_gbk, "\\", 0, false, 3},
      {"傾A"_gbk, "A", 0, false, 3},
      {"傾a"_gbk, "A", 0, true, 3},
      {"丂x"_gbk, "@x", 0, false, -1},
      {"丂x@x"_gbk, "@x", 0, false, 4},
      {"亅|亅|"_gbk, "|", 0, false, 3},
      {"中文"_gbk, "\xD0\xCE", 0, false, -1},
      {"中文"_gbk, "文"_gbk, 0, false, 3},
      {"ab中文ab"_gbk, "ab", 2, false, 7},
      // The scan begins where it is told to, even on a second byte.
      {"乗\\"_gbk, "\\", 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text=\"" << c.text << "\" needle=\"" << c.needle
                                    << "\" start=" << c.start << " ignoreCase=" << c.ignoreCase);
    EXPECT_EQ(FindText(c.text, c.needle, c.start, c.ignoreCase), c.expected);
  }
}

TEST(TextTest, FindTextKeepsCharacterBoundariesAcrossLongRuns) {
  // Ten thousand 乗 then a real backslash: every earlier backslash is a second byte.
  std::string text;
  // 乗 is the bytes 81 5C, so the loop writes 20000 bytes and the real backslash lands at 20001.
  for (int i = 0; i < 10000; ++i) text += "乗"_gbk;
  text += "\\";
  EXPECT_EQ(FindText(text, "\\"), 20001);
  // The bytes 5C 81 only ever straddle two characters; 81 5C is one of them.
  EXPECT_EQ(FindText("a" + text, "\\\x81"), -1);
  // The leading "a" moves the first 乗 to position 2.
  EXPECT_EQ(FindText("a" + text, "\x81\\"), 2);
  // Start 2 is the second byte of the first 乗. The scan takes it as the beginning of a character,
  // so 5C 81 matches right there.
  EXPECT_EQ(FindText(text, "\\\x81", 2), 2);
}

TEST(TextTest, MidText) {
  struct Case {
    std::string text;
    int start, length;
    std::string expected;
  };
  // Unlike the search, a start of 0 is not moved up to 1 but gives an empty text. A length past
  // the end is cut short, even at INT_MAX, where adding it to the start would overflow an int. The
  // last row cuts through both characters, since positions are bytes.
  const Case cases[] = {
      {"abcdef", 2, 3, "bcd"},        {"abcdef", 5, 10, "ef"},
      {"abcdef", 6, 1, "f"},          {"abcdef", 7, 1, ""},
      {"abcdef", 0, 2, ""},           {"abcdef", 1, 0, ""},
      {"abcdef", 1, -1, ""},          {"", 1, 1, ""},
      {"abcdef", INT_MAX, 1, ""},     {"abcdef", 2, INT_MAX, "bcdef"},
      {"中文"_gbk, 2, 2, "\xD0\xCE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text=\"" << c.text << "\" start=" << c.start << " length=" << c.length);
    EXPECT_EQ(MidText(c.text, c.start, c.length), c.expected);
  }
}

TEST(TextTest, ReplaceText) {
  struct Case {
    std::string text, find, replacement, expected;
  };
  // Matches do not overlap: in "aaa" the first two letters become "b", and the scan goes on after
  // them with one "a" left. An empty search text changes nothing. In the 乗 row only the real
  // backslash is replaced, not the equal second byte.
  const Case cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"a-b-c", "-", "", "abc"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"", "a", "x", ""},
      {"ab", "abc", "x", "ab"},
      {"xAx", "a", "b", "xAx"},
      {"乗\\x"_gbk, "\\", "/", "乗/x"_gbk},
      {"ab", "ab", "中文"_gbk, "中文"_gbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text=\"" << c.text << "\" find=\"" << c.find << "\"");
    EXPECT_EQ(ReplaceText(c.text, c.find, c.replacement), c.expected);
  }
}

TEST(TextTest, TrimSpaces) {
  struct Case {
    std::string text, expected;
  };
  // Only the plain space and the full-width space (A1 A1) are trimmed. Three A1 bytes lose one
  // pair and keep the odd byte. 啊 is B0 A1, so taking off single A1 bytes at the end would damage
  // it.
  const Case cases[] = {
      {"  a b  ", "a b"},       {"　a　b　"_gbk, "a　b"_gbk},
      {" 　 a　 　"_gbk, "a"},  {"   ", ""},
      {"　 　"_gbk, ""},        {"", ""},
      {"\ta\n", "\ta\n"},       {" \t ", "\t"},
      {"\r\n", "\r\n"},         {"\xA1", "\xA1"},
      {"\xA1\xA1\xA1", "\xA1"}, {"啊　"_gbk, "啊"_gbk},
      {"啊"_gbk, "啊"_gbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text=\"" << c.text << "\"");
    EXPECT_EQ(TrimSpaces(c.text), c.expected);
  }
}

}  // namespace
