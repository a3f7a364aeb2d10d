// The two readings the album pass makes of page texts: the stated photo
// count, and the album folder's name made safe for any file system.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/AlbumFolder.h"
#include "app/PhotoCount.h"

namespace {

TEST(ReadPhotoCountTest, ReadsAsAtoiAfterFullWidthBecomesHalfWidth) {
  struct Case {
    std::string text;
    int count;
  };
  const Case cases[] = {
      {"", 0},
      {"20", 20},
      {"007", 7},
      {"  42", 42},
      {"\t\n\v\f\r7", 7},
      {"+8", 8},
      {"-5", -5},
      {"12abc", 12},
      {"1 2", 1},
      {"abc", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"２０", 20},
      {"　１２", 12},  // ideographic space, then full-width digits
      {"　 \t３", 3},
      {"－３", -3},
      {"＋３", 3},
      {"２0２", 202},  // half- and full-width digits mixed
      {"１２张", 12},
      {"张１２", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},  // too large: saturates as the desktop's atoi does
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"０００００００００００００００００００００００１", 1},
      // A character B0 A3 followed by the lone byte B1: the A3 B1 in the
      // middle is not a full-width 1, because it does not start a character.
      {"\xB0\xA3\xB1", 0},
      {"\xA3", 0},  // a text cut inside a two-byte character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(ReadPhotoCount(c.text), c.count);
  }
}

TEST(SafeNameTextTest, ReplacesWhatAWindowsFileNameMayNotHold) {
  struct Case {
    std::string text;
    std::string safe;
  };
  const Case cases[] = {
      {"旅行", "旅行"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"\x01x\x1F\ty\n", "_x__y_"},
      {"..", ".."},
      {"a.b c\x7F", "a.b c\x7F"},
      {"乗亅", "乗亅"},  // their second bytes are those of \ and |
      {"乗/亅", "乗_亅"},
      {"<B>x</B>", "_B_x__B_"},
      {"\x81", "\x81"},  // cut inside a two-byte character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SafeNameText(c.text), c.safe);
  }
}

TEST(AlbumFolderTest, JoinsTheSafeNameAndTheCountAsThePageWroteIt) {
  EXPECT_EQ(AlbumFolder("/opt/v", "上海/北京", " 007"), "/opt/v/上海_北京_共 007张");
  EXPECT_EQ(AlbumFolder("/opt/v", "..", "0"), "/opt/v/.._共0张");
  EXPECT_EQ(AlbumFolder("/opt/v", "a", "1/2"), "/opt/v/a_共1_2张");
  EXPECT_EQ(PhotoFile("/opt/v/a_共12张", 10), "/opt/v/a_共12张/10.jpg");
}

}  // namespace
