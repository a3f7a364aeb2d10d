/*
 * Pins down the rules for cutting text between two markers with two tables, one for the single cut
 * and one for collecting every piece. Each row runs through the same loop with a trace naming it,
 * so a failure points to its row. The GBK literals matter because the second byte of a character
 * can equal an ASCII marker.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/GbkLiteral.h"
#include "text/TextBetween.h"

namespace {

// Copies into a vector so that gtest can compare the pieces with the expected list and print both.
std::vector<std::string> Elements(const TextArray& array) { return {array.begin(), array.end()}; }

TEST(TextBetweenTest, CutsBetweenTheFirstPairOfMarkers) {
  struct Case {
    std::string source, left, right;
    CutOptions options;
    std::string expected;
  };
  // Start counts bytes from 1: in "<b>x</b><b>y</b>" a start of 2 passes the marker at 1, so the
  // one at 9 is found and "y" is cut. A missing or empty marker gives an empty text, the same as
  // an empty piece. 乗 is 81 5C in GBK, so its second byte equals a backslash yet must not match
  // one.
  const Case cases[] = {
      {"<b>x</b><b>y</b>", "<b>", "</b>", {}, "x"},
      {"<b>x</b><b>y</b>", "<b>", "</b>", {.start = 2}, "y"},
      {"<b>x</b>", "", "</b>", {}, ""},
      {"<b>x</b>", "<b>", "", {}, ""},
      {"", "<b>", "</b>", {}, ""},
      {"<b></b>", "<b>", "</b>", {}, ""},
      {"[a[b]", "[", "]", {}, "a[b"},
      {"ab[", "[", "]", {}, ""},
      {"]x[y]", "[", "]", {}, "y"},
      {"<b>x", "<b>", "</b>", {}, ""},
      {"<B>x</B>", "<b>", "</b>", {}, ""},
      {"<B>x</B>", "<b>", "</b>", {.letterCase = LetterCase::Ignore}, "x"},
      {"乗[x]"_gbk, "\\", "]", {}, ""},
      // "#引号" stands for a double quote in either marker, and only there.
      {"id=\"7\"", "id=#引号"_gbk, "#引号"_gbk, {}, "7"},
      {"id=\"7\"", "id=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", {}, "7"},  // in bytes
      {"a#引号b\"c\""_gbk, "#引号"_gbk, "#引号"_gbk, {}, "c"},
      {"<i>#引号</i>"_gbk, "<i>", "</i>", {}, "#引号"_gbk},
  };
  for (const Case& c : cases) {
    // Expectations do not stop the loop, so one run reports every failing row.
    SCOPED_TRACE(testing::Message() << "source=\"" << c.source << "\" left=\"" << c.left
                                    << "\" right=\"" << c.right << "\" start=" << c.options.start);
    EXPECT_EQ(TextBetween(c.source, c.left, c.right, c.options), c.expected);
  }
}

TEST(TextBetweenTest, AllTextsBetweenCollectsEveryPiece) {
  struct Case {
    std::string name, source, left, right;
    // Designated initializers must follow the order in which the options are declared, so a
    // reordering there breaks these rows.
    PieceOptions options;
    std::vector<std::string> expected;
  };
  // After a piece is taken the search goes on at its right marker, which may serve as the next
  // left one: "|a|b|" gives "a" and "b". After an empty piece it goes on just past the left marker
  // instead: in "||a|" the first pair is empty, then the bars at 2 and 4 give "a". The length
  // limit is strict and applies to the finished piece: with 5, "<ab>" has 4 bytes and stays,
  // "<abc>" has 5 and goes. Unlike the single cut, this one does not turn the placeholder into a
  // quote.
  const Case cases[] = {
      {"plain", "[a][b][c]", "[", "]", {}, {"a", "b", "c"}},
      {"empty left", "[a]", "", "]", {}, {}},
      {"empty right", "[a]", "[", "", {}, {}},
      {"empty source", "", "[", "]", {}, {}},
      {"no right marker", "[a", "[", "]", {}, {}},
      {"back to back", "[][x]", "[", "]", {}, {"x"}},
      {"back to back with prefix", "[][x]", "[", "]", {.prefix = "p"}, {"p", "px"}},
      {"left marker twice", "[a[b]", "[", "]", {}, {"a[b"}},
      {"left marker at the end", "[a][", "[", "]", {}, {"a"}},
      {"same marker three times", "|a|b|", "|", "|", {}, {"a", "b"}},
      {"empty piece moves past its left marker", "||a|", "|", "|", {}, {"a"}},
      {"case matched by default", "<B>x</B><b>y</b>", "<b>", "</b>", {}, {"y"}},
      {"case ignored on request",
       "<B>x</B><b>y</b>",
       "<b>",
       "</b>",
       {.letterCase = LetterCase::Ignore},
       {"x", "y"}},
      {"placeholder taken literally", "\"x\"#引号y#引号"_gbk, "#引号"_gbk, "#引号"_gbk, {}, {"y"}},
      {"spaces trimmed", "[ a b ][　c　]"_gbk, "[", "]", {}, {"a b", "c"}},
      {"space-only pieces dropped", "[  ][　][ 　 ]"_gbk, "[", "]", {}, {}},
      {"tabs and line breaks kept", "[\t][\r\n][ \t ]", "[", "]", {}, {"\t", "\r\n", "\t"}},
      {"space-only piece with suffix", "[  ]", "[", "]", {.suffix = "s"}, {"s"}},
      {"prefix and suffix", "[a][b]", "[", "]", {.prefix = "<", .suffix = ">"}, {"<a>", "<b>"}},
      {"markers added as given",
       "<B>x</B>",
       "<b>",
       "</b>",
       {.letterCase = LetterCase::Ignore, .keepLeft = true, .keepRight = true},
       {"<b>x</b>"}},
      {"maxLength drops a piece of exactly that length",
       "[ab][abc][abcd]",
       "[",
       "]",
       {.maxLength = 4},
       {"ab", "abc"}},
      {"maxLength counts prefix and suffix",
       "[ab][abc]",
       "[",
       "]",
       {.maxLength = 5, .prefix = "<", .suffix = ">"},
       {"<ab>"}},
      {"maxLength counts the markers",
       "[ab][abc]",
       "[",
       "]",
       {.maxLength = 5, .keepLeft = true, .keepRight = true},
       {"[ab]"}},
      {"negative maxLength lets nothing through", "[a][b]", "[", "]", {.maxLength = -1}, {}},
      {"start", "[a][b]", "[", "]", {.start = 3}, {"b"}},
      {"second bytes are not markers", "乗x\\y\\"_gbk, "\\", "\\", {}, {"y"}},
      {"Chinese markers and pieces",
       "照片：中文；照片：乗；"_gbk,
       "照片："_gbk,
       "；"_gbk,
       {},
       {"中文"_gbk, "乗"_gbk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the pieces counts as well as their content.
    EXPECT_EQ(Elements(AllTextsBetween(c.source, c.left, c.right, c.options)), c.expected);
  }
}

}  // namespace
