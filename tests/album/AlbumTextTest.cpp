// The two readings the album pass makes of page texts: the stated photo
// count, and the album folder's name made safe for any file system.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/AlbumFolder.h"
#include "app/PhotoCount.h"
#include "platform/GbkLiteral.h"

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
      {"２０"_gbk, 20},
      {"　１２"_gbk, 12},  // ideographic space, then full-width digits
      {"　 \t３"_gbk, 3},
      {"－３"_gbk, -3},
      {"＋３"_gbk, 3},
      {"２0２"_gbk, 202},  // half- and full-width digits mixed
      {"１２张"_gbk, 12},
      {"张１２"_gbk, 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},  // too large: saturates as the desktop's atoi does
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"０００００００００００００００００００００００１"_gbk, 1},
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
      {"旅行"_gbk, "旅行"_gbk},
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"\x01x\x1F\ty\n", "_x__y_"},
      {"..", ".."},
      {"a.b c\x7F", "a.b c\x7F"},
      {"乗亅"_gbk, "乗亅"_gbk},  // their second bytes are those of \ and |
      {"乗/亅"_gbk, "乗_亅"_gbk},
      {"<B>x</B>", "_B_x__B_"},
      {"\x81", "\x81"},  // cut inside a two-byte character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SafeNameText(c.text), c.safe);
  }
}

TEST(AlbumFolderTest, JoinsTheSafeNameAndTheCountAsThePageWroteIt) {
  EXPECT_EQ(AlbumFolder("/opt/v", "上海/北京"_gbk, " 007"), "/opt/v/上海_北京_共 007张"_gbk);
  EXPECT_EQ(AlbumFolder("/opt/v", "\xC9\xCF\xBA\xA3/\xB1\xB1\xBE\xA9", "7"),
            "/opt/v/\xC9\xCF\xBA\xA3_\xB1\xB1\xBE\xA9_\xB9\xB2"
            "7\xD5\xC5")
      << "上海_北京_共7张 in GBK";
  EXPECT_EQ(AlbumFolder("/opt/v", "..", "0"), "/opt/v/.._共0张"_gbk);
  EXPECT_EQ(AlbumFolder("/opt/v", "a", "1/2"), "/opt/v/a_共1_2张"_gbk);
  EXPECT_EQ(PhotoFile("/opt/v/a_共12张"_gbk, 10), "/opt/v/a_共12张/10.jpg"_gbk);
}

// The program writes its texts in UTF-8 with the _gbk suffix; each must be
// the GBK bytes the page cutting, the status line and the file names expect.
TEST(GbkLiteralTest, TheProgramsTextsBecomeTheirGbkBytes) {
  struct Case {
    std::string literal, bytes;
  };
  const Case cases[] = {
      {"状态："_gbk, "\xD7\xB4\xCC\xAC\xA3\xBA"},
      {"请在上方输入框内输入Yoomap目标用户的主页地址,按回车键跳转"_gbk,
       "\xC7\xEB\xD4\xDA\xC9\xCF\xB7\xBD\xCA\xE4\xC8\xEB\xBF\xF2\xC4\xDA\xCA\xE4\xC8\xEBYoomap\xC4"
       "\xBF\xB1\xEA\xD3\xC3\xBB\xA7\xB5\xC4\xD6\xF7\xD2\xB3\xB5\xD8\xD6\xB7,"
       "\xB0\xB4\xBB\xD8\xB3\xB5\xBC\xFC\xCC\xF8\xD7\xAA"},
      {"请选择需要下载的相册,然后点击解析相册"_gbk,
       "\xC7\xEB\xD1\xA1\xD4\xF1\xD0\xE8\xD2\xAA\xCF\xC2\xD4\xD8\xB5\xC4\xCF\xE0\xB2\xE1,"
       "\xC8\xBB\xBA\xF3\xB5\xE3\xBB\xF7\xBD\xE2\xCE\xF6\xCF\xE0\xB2\xE1"},
      {"正在下载"_gbk, "\xD5\xFD\xD4\xDA\xCF\xC2\xD4\xD8"},
      {"下载完成"_gbk, "\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9"},
      {"下载结束,有"_gbk, "\xCF\xC2\xD4\xD8\xBD\xE1\xCA\xF8,\xD3\xD0"},
      {"张照片下载失败,再次点击解析相册可补下"_gbk,
       "\xD5\xC5\xD5\xD5\xC6\xAC\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC,"
       "\xD4\xD9\xB4\xCE\xB5\xE3\xBB\xF7\xBD\xE2\xCE\xF6\xCF\xE0\xB2\xE1\xBF\xC9\xB2\xB9\xCF\xC2"},
      {"好像没有选择相册吧? 选择一个相册再试试?"_gbk,
       "\xBA\xC3\xCF\xF1\xC3\xBB\xD3\xD0\xD1\xA1\xD4\xF1\xCF\xE0\xB2\xE1\xB0\xC9? "
       "\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xCF\xE0\xB2\xE1\xD4\xD9\xCA\xD4\xCA\xD4?"},
      {"好像解析的照片数量不够完整,请把滚动条拉到最下方再解析相册"_gbk,
       "\xBA\xC3\xCF\xF1\xBD\xE2\xCE\xF6\xB5\xC4\xD5\xD5\xC6\xAC\xCA\xFD\xC1\xBF\xB2\xBB\xB9\xBB"
       "\xCD\xEA\xD5\xFB,"
       "\xC7\xEB\xB0\xD1\xB9\xF6\xB6\xAF\xCC\xF5\xC0\xAD\xB5\xBD\xD7\xEE\xCF\xC2\xB7\xBD\xD4\xD9"
       "\xBD\xE2\xCE\xF6\xCF\xE0\xB2\xE1"},
      {"完成后打开目录"_gbk, "\xCD\xEA\xB3\xC9\xBA\xF3\xB4\xF2\xBF\xAA\xC4\xBF\xC2\xBC"},
      {"解析后自动下载"_gbk, "\xBD\xE2\xCE\xF6\xBA\xF3\xD7\xD4\xB6\xAF\xCF\xC2\xD4\xD8"},
      {"解析相册"_gbk, "\xBD\xE2\xCE\xF6\xCF\xE0\xB2\xE1"},
      {"_共"_gbk, "_\xB9\xB2"},
      {"张"_gbk, "\xD5\xC5"},
      {"#引号"_gbk, "#\xD2\xFD\xBA\xC5"},
      {"　"_gbk, "\xA1\xA1"},
      {"ab"_gbk, "ab"},
      {""_gbk, ""},
      {"乗亅"_gbk, "\x81\\\x81|"},  // second bytes that look like \ and |
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.literal, c.bytes);
  }
}

}  // namespace
