// The readings the album job makes of page texts: the stated photo count,
// the album folder's name made safe for any file system, and a page's
// sign-in offer.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/job/JobReport.h"
#include "app/page/PhotoCount.h"
#include "app/page/SignInOffer.h"
#include "app/photo/PhotoAddress.h"
#include "app/photo/PhotoVerdict.h"
#include "app/photo/RetryPolicy.h"
#include "app/window/JobWords.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"

namespace {

// The answer has three values, and a form wins over a link wherever each stands: in the row with
// the link first and the password form after it, the result is Form, so a search cannot stop at
// the first link it meets.
TEST(SignInOfferTest, APasswordFieldOrAFormOrLinkThatSaysSignInAsksForIt) {
  struct Case {
    const char* name;
    std::string markup;  // GBK
    SignInOffer offer;
  };
  // Containing the word is not enough: 退出登录 holds 登录 and still gives None. An unclosed link still
  // counts, while a field's name, a title attribute or plain text outside a link or form does not.
  const Case cases[] = {
      {"no page", "", SignInOffer::None},
      {"a password field, legacy form", "<FORM action=/in><INPUT type=password name=pw></FORM>",
       SignInOffer::Form},
      {"a password field, modern form", "<div><input id=\"p\" type=\"password\"></div>",
       SignInOffer::Form},
      {"capitals and single quotes", "<INPUT TYPE='PASSWORD'>", SignInOffer::Form},
      {"a field merely named password", "<input name=password type=text>", SignInOffer::None},
      {"a form with a sign-in button", "<form method=post><button>登录</button></form>"_gbk,
       SignInOffer::Form},
      {"a form whose submit says it", "<FORM><INPUT type=submit value=登录></FORM>"_gbk,
       SignInOffer::Form},
      {"a search form", "<form><input name=q><button>搜索</button></form>"_gbk, SignInOffer::None},
      {"a sign-in link", "<p>这是私密相册，请先<a href=\"/login\">登录</a>。</p>"_gbk,
       SignInOffer::Link},
      {"a sign-in link, legacy form", "<A href=/login>登录 Yoomap</A>"_gbk, SignInOffer::Link},
      {"a form beats a link", "<a href=/in>登录</a><form><input type=password></form>"_gbk,
       SignInOffer::Form},
      {"a sign-out link", "<a href=\"/logout\">退出登录</a>"_gbk, SignInOffer::None},
      {"the word in a link's title only", "<a title=登录 href=/x>相册</a>"_gbk, SignInOffer::None},
      {"another element whose name starts with a", "<abbr>登录</abbr><aside>登录</aside>"_gbk,
       SignInOffer::None},
      {"the word outside any link or form", "<p>登录后可以看到更多</p>"_gbk, SignInOffer::None},
      // 暗锹肌 is B0B5 C7C2 BCA1: 登录's bytes B5C7 C2BC across three characters.
      {"the word's bytes across characters", "<a href=/x>暗锹肌</a>"_gbk, SignInOffer::None},
      {"a link left open", "<a href=/in>请登录"_gbk, SignInOffer::Link},
  };
  for (const Case& c : cases) {
    // The row's name goes into the failure output, because the markup is GBK and would be
    // unreadable there.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindSignInOffer(c.markup), c.offer);
  }
}

// Conversion to half width comes before the number is read, so full-width blanks, signs and digits
// follow the same rules as ASCII ones. Reading stops at the first character that does not fit, and
// a text with no leading number gives 0 rather than an error.
TEST(ReadPhotoCountTest, ReadsAsAtoiAfterFullWidthBecomesHalfWidth) {
  struct Case {
    std::string text;
    int count;
  };
  // Leading zeros do not count towards overflow: the long full-width run ending in １ is 1, whereas
  // 2147483648, one above INT_MAX, is held at INT_MAX. A second sign ends the reading, so "+-5" is
  // 0.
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
    // The brackets keep an empty text and leading blanks visible in a failure message.
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(ReadPhotoCount(c.text), c.count);
  }
}

// Each forbidden byte becomes one underscore and neighbours are not merged: 01 x 1F 09 y 0A turns
// into _x__y_. Bytes are judged after splitting the text into GBK characters, since a second byte
// may equal a backslash or a bar.
TEST(SafeNameTextTest, ReplacesWhatAWindowsFileNameMayNotHold) {
  struct Case {
    std::string text;
    std::string safe;
  };
  // ".." passes unchanged here, which is harmless to the path because AlbumFolder appends the
  // count: the folder is then .._共0张, an ordinary name. The row with a NUL gives its length, as a
  // plain literal would end at the NUL and test just "a".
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
      // A lone lead byte shields nothing: the byte after it is looked at alone.
      {"\xD6/", "\xD6_"},
      {"\xD6\\", "\xD6\\"},                        // D6 5C is a whole character
      {"\xD6\x7F/", "\xD6\x7F_"},                  // 7F is no second byte
      {"\x81\x30\x81\x30/", "\x81\x30\x81\x30_"},  // a four-byte character, then '/'
      {"\x81\x30/", "\x81\x30_"},
      {std::string("a\0b", 3), "a_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SafeNameText(c.text), c.safe);
  }
}

// The count is taken as text, not as a number, so the blank and the zeros of " 007" survive in the
// folder name. It still goes through the same replacement as the album name: "1/2" becomes 1_2,
// otherwise it would add a directory level.
TEST(AlbumFolderTest, JoinsTheSafeNameAndTheCountAsThePageWroteIt) {
  EXPECT_EQ(AlbumFolder("/opt/v", "上海/北京"_gbk, " 007"), "/opt/v/上海_北京_共 007张"_gbk);
  // The expected path is spelled in bytes so that this check does not lean on the _gbk suffix. The
  // literal is split before the 7 because a hex escape takes in each hex digit that follows, and
  // B2 and 7 would be read as one value.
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
  // ASCII characters keep their single byte, so the half-width comma in these texts stays 2C,
  // while the full-width colon in the first row becomes A3 BA. Swapping one form for the other
  // changes the bytes that are compared.
  const Case cases[] = {
      {"状态："_gbk, "\xD7\xB4\xCC\xAC\xA3\xBA"},
      {"请在下方页面中选择需要下载的相册,然后点击解析相册,或在上方输入框输入其他用户的主页地址,按回车键跳转"_gbk,
       "\xC7\xEB\xD4\xDA\xCF\xC2\xB7\xBD\xD2\xB3\xC3\xE6\xD6\xD0\xD1\xA1\xD4\xF1\xD0\xE8\xD2"
       "\xAA\xCF\xC2\xD4\xD8\xB5\xC4\xCF\xE0\xB2\xE1,\xC8\xBB\xBA\xF3\xB5\xE3\xBB\xF7\xBD"
       "\xE2\xCE\xF6\xCF\xE0\xB2\xE1,\xBB\xF2\xD4\xDA\xC9\xCF\xB7\xBD\xCA\xE4\xC8\xEB\xBF"
       "\xF2\xCA\xE4\xC8\xEB\xC6\xE4\xCB\xFB\xD3\xC3\xBB\xA7\xB5\xC4\xD6\xF7\xD2\xB3\xB5\xD8"
       "\xD6\xB7,\xB0\xB4\xBB\xD8\xB3\xB5\xBC\xFC\xCC\xF8\xD7\xAA"},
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

// Zero or fewer times gives an empty string. The count is of whole texts, not bytes: 150 times 长
// is 300 bytes in GBK but 450 in UTF-8.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Names come in as GBK, but the limit applies to their UTF-8 form, so the test converts before it
// measures. A cut name is built from its kept beginning, a nine-byte mark and the untouched count
// part; the count is never what gives way.
TEST(AlbumFolderTest, CutsALongNameToFitWithAMarkOfTheWholeNameAndItsCountWhole) {
  struct Case {
    const char* name;
    std::string album;
    std::string count;
    // Leaves out the mark and the count part, so it can be compared with what remains once both
    // are taken off.
    std::size_t keptBytes;  // of the album name's UTF-8 form; all of it when it fits
    bool shortened;
  };
  // The two rows around the limit: 247 bytes of name plus 8 for _共2张 make exactly 255 and stay
  // whole. One byte more makes 256, and the name drops to 255 - 9 - 8 = 238 bytes because the mark
  // needs room too. With the count 12 the last part is 9 bytes, not 8.
  const Case cases[] = {
      // 长 is 3 UTF-8 bytes, "~" and the hash 9 and "_共2张" 8: 79 characters fit.
      {"150 Chinese characters", Repeated("长"_gbk, 150), "2", std::size_t{79} * 3, true},
      {"ASCII", std::string(300, 'a'), "12", 255 - 9 - 9, true},
      {"a name that fits", "旅行"_gbk, "20", 6, false},
      {"247 bytes of name, just fitting", std::string(247, 'a'), "2", 247, false},
      {"248 bytes of name, one too many", std::string(248, 'a'), "2", 255 - 9 - 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = AlbumFolder("/opt/v", c.album, c.count);
    ASSERT_TRUE(folder.starts_with("/opt/v/"));
    // Seven is the length of "/opt/v/", which the assertion before this has confirmed; only the
    // folder's own name is measured, not the path.
    const std::string utf8Name = platform::GbkToUtf8(folder.substr(7));
    const std::string tail = platform::GbkToUtf8("_共"_gbk + c.count + "张"_gbk);
    EXPECT_LE(utf8Name.size(), kMaxFolderNameBytes);
    EXPECT_TRUE(utf8Name.ends_with(tail));
    const std::string albumPart = utf8Name.substr(0, utf8Name.size() - tail.size());
    if (c.shortened) {
      // The assertion must end the test here: with fewer than nine bytes the subtraction below
      // would wrap round and substr would throw.
      ASSERT_GE(albumPart.size(), 9u);
      const std::string mark = albumPart.substr(albumPart.size() - 9);
      EXPECT_EQ(mark[0], '~');
      // The search starts at 1 to pass over the tilde, so the remaining eight characters must be
      // lowercase hex digits.
      EXPECT_EQ(mark.find_first_not_of("0123456789abcdef", 1), std::string::npos) << mark;
      EXPECT_EQ(albumPart.size() - 9, c.keptBytes);
      // The kept part has to be a true beginning of the name. For 长 it is 237 bytes, a multiple of
      // three, so no character is split, although 238 bytes were free.
      EXPECT_TRUE(platform::GbkToUtf8(c.album).starts_with(albumPart.substr(0, c.keptBytes)));
    } else {
      EXPECT_EQ(albumPart, platform::GbkToUtf8(c.album)) << "a name that fits stays whole";
    }
    // The mark may depend on nothing but the arguments: a time or a counter in it would give the
    // same album another folder on the next call.
    EXPECT_EQ(folder, AlbumFolder("/opt/v", c.album, c.count)) << "the same every time";
  }
}

TEST(AlbumFolderTest, NamesCutToTheSameCharactersStillGetFoldersOfTheirOwn) {
  // With the count 3, 100 times 长 is cut to 79 characters and a mark, while 82 and 81 times take
  // 254 and 251 bytes with the count part and stay whole. The last two become identical once / and
  // : are replaced, and their difference lies beyond the cut, so the mark has to come from the
  // name before replacement.
  const std::string folders[] = {
      AlbumFolder("/opt/v", Repeated("长"_gbk, 100), "3"),
      AlbumFolder("/opt/v", Repeated("长"_gbk, 82), "3"),
      AlbumFolder("/opt/v", Repeated("长"_gbk, 81), "3"),
      AlbumFolder("/opt/v", std::string(300, 'a') + "/b", "3"),
      AlbumFolder("/opt/v", std::string(300, 'a') + ":b", "3"),
  };
  for (std::size_t i = 0; i < std::size(folders); ++i) {
    // Starting at i + 1 compares each pair once and no folder with itself; five folders give ten
    // pairs.
    for (std::size_t j = i + 1; j < std::size(folders); ++j) {
      SCOPED_TRACE(std::to_string(i) + " and " + std::to_string(j));
      EXPECT_NE(folders[i], folders[j]);
    }
  }
}

// A lead byte with no valid partner could hide the separator after it, or join with the text that
// AlbumFolder appends. The explicit lengths, 7 and 2, carry the NUL and the final lead bytes into
// the call.
TEST(AlbumFolderTest, NoSeparatorOrNulFromTheNameReachesTheFolderName) {
  // A lone lead byte before '/', a NUL, and a cut-off lead byte at the end.
  const std::string folder =
      AlbumFolder("/opt/v", std::string("\xD6/..\0x\xD6", 7), std::string("1\xD6", 2));
  // The name is checked after conversion too, since a wrongly paired byte could bring a slash out
  // only in the UTF-8 form.
  const std::string name = platform::GbkToUtf8(folder.substr(7));
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(name.find('\0'), std::string::npos);
  // The three slashes are those of "/opt/v/". Counting raw bytes is exact here, because 2F is
  // never the second byte of a GBK character.
  EXPECT_EQ(std::count(folder.begin(), folder.end(), '/'), 3);
}

TEST(PhotoAnswerTest, TheSignatureAtTheFirstByteNamesTheImageFormat) {
  using platform::ImageFormat;
  struct Body {
    const char* name;
    std::string bytes;
    std::optional<ImageFormat> format;
  };
  // Lengths are given where a body holds NULs, which would otherwise end the string. Some literals
  // are split before ftyp because its f is a hex digit and would join the escape in front. In the
  // row with the late brand the box size is 10 hex, 16 bytes, so heic at offset 16 lies outside
  // and is ignored; with a size of 18 hex, mif1 at the same offset counts.
  const Body bodies[] = {
      {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), ImageFormat::Jpeg},
      {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), ImageFormat::Png},
      {"GIF87a", std::string("GIF87a\x01\0\x01\0", 10), ImageFormat::Gif},
      {"GIF89a", std::string("GIF89a\x01\0\x01\0", 10), ImageFormat::Gif},
      {"WebP", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), ImageFormat::WebP},
      {"BMP", std::string("BM\x36\0\0\0", 6), ImageFormat::Bmp},
      {"TIFF, Intel order", std::string("II*\0\x08\0\0\0", 8), ImageFormat::Tiff},
      {"TIFF, Motorola order", std::string("MM\0*\0\0\0\x08", 8), ImageFormat::Tiff},
      {"AVIF",
       std::string("\0\0\0\x1C"
                   "ftypavif\0\0\0\0avifmif1",
                   24),
       ImageFormat::Heif},
      {"HEIC",
       std::string("\0\0\0\x18"
                   "ftypheic\0\0\0\0",
                   16),
       ImageFormat::Heif},
      {"HEIF by a compatible brand",
       std::string("\0\0\0\x18"
                   "ftypXXXX\0\0\0\0mif1",
                   20),
       ImageFormat::Heif},
      {"an MP4 video",
       std::string("\0\0\0\x18"
                   "ftypisom\0\0\0\0mp41",
                   20),
       std::nullopt},
      {"a brand after the end of its box",
       std::string("\0\0\0\x10"
                   "ftypisom\0\0\0\0heic",
                   20),
       std::nullopt},
      {"a WAVE file", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), std::nullopt},
      {"a JPEG cut after two bytes", "\xFF\xD8", std::nullopt},
      {"a JPEG after a byte-order mark", "\xEF\xBB\xBF\xFF\xD8\xFF\xE0", std::nullopt},
      {"a JPEG after a blank", " \xFF\xD8\xFF\xE0", std::nullopt},
      {"HTML", "<html><body>login</body></html>", std::nullopt},
      {"other bytes", "hello", std::nullopt},
  };
  for (const Body& body : bodies) {
    SCOPED_TRACE(body.name);
    // Pointer and length are passed together, so zero bytes inside the body are seen as data.
    EXPECT_EQ(SignatureFormat(
                  {reinterpret_cast<const unsigned char*>(body.bytes.data()), body.bytes.size()}),
              body.format);
  }
}

// A transfer failure decides before the status does: 200 with CutShort is Interrupted, not a
// success. The status is looked at when the transfer itself had no failure.
TEST(PhotoAnswerTest, FailuresThatCanPassAreTheTransientOnes) {
  using http::FetchFailure;
  struct Case {
    long status;
    FetchFailure failure;
    PhotoFailure cause;
    bool passing;
  };
  // The cause alone does not tell whether another try makes sense, which is why the verdict
  // carries both. Connect and Tls share a cause, but only the first is passing; ServerError is
  // passing for 503 and not for 501 or 403.
  const Case cases[] = {
      {0, FetchFailure::Connect, PhotoFailure::Connect, true},
      {0, FetchFailure::Tls, PhotoFailure::Connect, false},
      {0, FetchFailure::Certificate, PhotoFailure::Certificate, false},
      {0, FetchFailure::Broken, PhotoFailure::Interrupted, true},
      {200, FetchFailure::CutShort, PhotoFailure::Interrupted, true},
      {200, FetchFailure::Stalled, PhotoFailure::TimedOut, true},
      {0, FetchFailure::InvalidAddress, PhotoFailure::InvalidAddress, false},
      {200, FetchFailure::TooLarge, PhotoFailure::TooLarge, false},
      {200, FetchFailure::Undecodable, PhotoFailure::Undecodable, false},
      {200, FetchFailure::SinkFailed, PhotoFailure::CannotWrite, false},
      {0, FetchFailure::Other, PhotoFailure::Other, false},
      {408, FetchFailure::None, PhotoFailure::ServerError, true},
      {425, FetchFailure::None, PhotoFailure::ServerError, true},
      {429, FetchFailure::None, PhotoFailure::ServerError, true},
      {500, FetchFailure::None, PhotoFailure::ServerError, true},
      {502, FetchFailure::None, PhotoFailure::ServerError, true},
      {503, FetchFailure::None, PhotoFailure::ServerError, true},
      {504, FetchFailure::None, PhotoFailure::ServerError, true},
      {403, FetchFailure::None, PhotoFailure::ServerError, false},
      {404, FetchFailure::None, PhotoFailure::NotFound, false},
      {410, FetchFailure::None, PhotoFailure::NotFound, false},
      {501, FetchFailure::None, PhotoFailure::ServerError, false},
      {304, FetchFailure::None, PhotoFailure::ServerError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(static_cast<int>(c.failure)));
    http::FetchOutcome outcome;
    outcome.status = c.status;
    outcome.failure = c.failure;
    // The outcome is kept consistent: it is complete exactly when no failure is set. With an image
    // content type below, a refusal cannot be put down to the type.
    outcome.complete = c.failure == FetchFailure::None;
    outcome.contentType = "image/jpeg";
    const TryVerdict verdict = JudgeFetch(outcome, BodyContent::Photo);
    EXPECT_FALSE(verdict.saved);
    EXPECT_EQ(verdict.cause, c.cause);
    EXPECT_EQ(verdict.passing, c.passing);
  }
}

TEST(PhotoAnswerTest, TheEndMessageSaysSoWhenNoFailureCanBeMendedByAnotherClick) {
  struct Case {
    std::vector<std::pair<PhotoFailure, int>> failures;  // cause and photo number
    std::string lines;                                   // after the first line
  };
  // The extra line about another click appears when no cause in the list can be mended:
  // Certificate with Connect leaves it out, and so does NotFound with ServerError. Cause lines
  // have a fixed order, not the order of adding: TooLarge, InvalidAddress, Certificate come out as
  // 地址无效, 证书无效, 照片过大.
  const Case cases[] = {
      {{{PhotoFailure::Certificate, 1}, {PhotoFailure::Certificate, 2}},
       "\n这些照片再次点击也无法下载\n证书无效 2张(第1、2张)"_gbk},
      {{{PhotoFailure::TooLarge, 9},
        {PhotoFailure::InvalidAddress, 3},
        {PhotoFailure::Certificate, 4}},
       "\n这些照片再次点击也无法下载\n地址无效 1张(第3张)\n证书无效 1张(第4张)\n照片过大 1张(第9张)"_gbk},
      {{{PhotoFailure::Certificate, 2}, {PhotoFailure::Connect, 1}},
       "\n连接失败 1张(第1张)\n证书无效 1张(第2张)"_gbk},
      {{{PhotoFailure::NotFound, 2}, {PhotoFailure::ServerError, 3}},
       "\n服务器错误 1张(第3张)\n照片不存在 1张(第2张)"_gbk},
      {{{PhotoFailure::TimedOut, 7}, {PhotoFailure::TimedOut, 5}}, "\n超时 2张(第5、7张)"_gbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::GbkToUtf8(c.lines));
    AlbumJobResult result;
    result.albumName = "春游"_gbk;
    // Numbers may be added in any order; the last row adds 7 before 5 and the message lists 5、7.
    for (const auto& [cause, number] : c.failures) result.AddFailure(cause, number);
    EXPECT_EQ(FailureMessage(result), "“春游”下载结束,有"_gbk + std::to_string(c.failures.size()) +
                                          "张照片下载失败,再次点击解析相册可补下"_gbk + c.lines);
  }
  std::vector<int> many;
  // Twelve numbers, 30 down to 19, go in backwards. The text sorts them, names the first ten, 19
  // to 28, and puts an ellipsis for 29 and 30.
  for (int number = 30; number > 18; --number) many.push_back(number);
  EXPECT_EQ(PhotoNumbersText(many), "第19、20、21、22、23、24、25、26、27、28…张"_gbk);
}

// Each end says what is true and names its album: "下载完成" only when every
// photo is on disk; where the folder was not shown, it says where it is.
TEST(JobEndTest, EveryEndSaysWhatIsTrueOfTheAlbum) {
  struct Case {
    std::string what;
    // onDisk includes photos from earlier runs, saved counts those of this run, and passedOver
    // those left out because downloading was unticked. Comparing the first two is what separates a
    // fresh download from an update.
    int photoCount, onDisk, saved, passedOver;
    bool stopped;
    std::vector<std::pair<PhotoFailure, int>> failures;
    JobEnd end;
    std::string message;  // with the folder shown
  };
  // With all 20 on disk, saved picks the words: 20 is a plain completion, 2 names the new ones, 0
  // means up to date. Stopping outranks a failure, though the failure's line still follows. Photos
  // passed over give CheckedOnly when none is on disk and PassedOver when 8 of 20 are.
  const std::vector<Case> cases = {
      {"every photo fetched", 20, 20, 20, 0, false, {}, JobEnd::Complete, "“旅行”下载完成"_gbk},
      {"two new photos",
       20,
       20,
       2,
       0,
       false,
       {},
       JobEnd::Complete,
       "“旅行”下载完成,新下载2张,共20张"_gbk},
      {"nothing new", 20, 20, 0, 0, false, {}, JobEnd::UpToDate, "“旅行”相册已是最新,共20张"_gbk},
      {"stopped at 28",
       100,
       28,
       28,
       0,
       true,
       {},
       JobEnd::Stopped,
       "“旅行”已停止,已保存28/100张"_gbk},
      {"stopped after a failure",
       10,
       3,
       3,
       0,
       true,
       {{PhotoFailure::NotFound, 2}},
       JobEnd::Stopped,
       "“旅行”已停止,已保存3/10张\n照片不存在 1张(第2张)"_gbk},
      {"only checked",
       20,
       0,
       0,
       20,
       false,
       {},
       JobEnd::CheckedOnly,
       "“旅行”已检查,相册目录已建好,没有下载照片(解析后自动下载未勾选)"_gbk},
      {"unticked half-way",
       20,
       8,
       8,
       12,
       false,
       {},
       JobEnd::PassedOver,
       "“旅行”已保存8/20张,其余照片没有下载(解析后自动下载未勾选)"_gbk},
      {"a failure",
       6,
       5,
       5,
       0,
       false,
       {{PhotoFailure::ServerError, 3}},
       JobEnd::PartlyFailed,
       "“旅行”下载结束,有1张照片下载失败,再次点击解析相册可补下\n服务器错误 1张(第3张)"_gbk},
  };
  const std::string folder = "/home/u/图片/Vantoro/旅行_共20张"_gbk;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AlbumJobResult result;
    result.albumName = "旅行"_gbk;
    result.folder = folder;
    result.photoCount = c.photoCount;
    result.onDisk = c.onDisk;
    result.saved = c.saved;
    result.passedOver = c.passedOver;
    result.stopped = c.stopped;
    for (const auto& [cause, number] : c.failures) result.AddFailure(cause, number);
    EXPECT_EQ(EndOf(result), c.end);
    EXPECT_EQ(JobEndMessage(result, true), c.message);
    // False means the folder was not shown to the user, so its path is added as a last line and
    // the rest of the message stays the same.
    EXPECT_EQ(JobEndMessage(result, false), c.message + "\n相册目录: "_gbk + folder);
    // This guards the wording as well as the end value: a message for any other end must not
    // contain the words for a finished download, even as part of a longer sentence.
    if (c.end != JobEnd::Complete) {
      EXPECT_EQ(JobEndMessage(result, true).find("下载完成"_gbk), std::string::npos);
    }
  }
  // No counts are set, so the folder problem alone decides the end. Its message already names the
  // folder, and therefore gets no further line with the path although the folder was not shown.
  AlbumJobResult blocked;
  blocked.albumName = "旅行"_gbk;
  blocked.folder = folder;
  blocked.folderProblem = "Permission denied";
  EXPECT_EQ(EndOf(blocked), JobEnd::FolderProblem);
  EXPECT_EQ(JobEndMessage(blocked, false),
            "“旅行”相册目录无法创建或写入,没有下载照片:"_gbk + folder + " (Permission denied)");
}

// An album saved as its page listed it, short of or beyond the count it
// states: its end says so once every listed photo is on disk, and only then.
TEST(JobEndTest, AnAlbumSavedAsListedSaysSoOnceEveryListedPhotoIsOnDisk) {
  struct Case {
    const char* what;
    // listed goes into photoCount and stated into statedCount; the message takes its special
    // wording when the two differ.
    int stated, listed, onDisk, saved;
    bool stopped;
    std::string message;
  };
  // Completion is measured against the list: 24 on disk of 24 listed is enough although 30 are
  // stated. A stopped job likewise reports 10/24, not 10/30. Unlike an ordinary album, the words
  // are the same whether the photos came now or were there before.
  const Case cases[] = {
      {"fetched now", 30, 24, 24, 24, false, "“缺照片”页面只列出24张,已全部保存"_gbk},
      {"on disk before", 30, 24, 24, 0, false, "“缺照片”页面只列出24张,已全部保存"_gbk},
      {"more listed than stated", 30, 32, 32, 2, false, "“缺照片”页面列出了32张,已全部保存"_gbk},
      {"stopped", 30, 24, 10, 10, true, "“缺照片”已停止,已保存10/24张"_gbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AlbumJobResult result;
    result.albumName = "缺照片"_gbk;
    result.folder = "/f";
    result.statedCount = c.stated;
    result.photoCount = c.listed;
    result.onDisk = c.onDisk;
    result.saved = c.saved;
    result.stopped = c.stopped;
    EXPECT_EQ(JobEndMessage(result, true), c.message);
    // The optional third text gets a line of its own, between the message and the folder's path.
    EXPECT_EQ(JobEndMessage(result, false, "x"), c.message + "\nx\n相册目录: /f"_gbk);
  }
}

// The downloads list's words and the status line of a job, from its snapshot.
TEST(JobWordsTest, TheStateWaitsAndStatusSayWhatTheJobWaitsFor) {
  // One snapshot is changed step by step, and each check relies on the fields set before it, so
  // the order of these blocks matters.
  JobSnapshot job;
  job.countText = "20";
  job.state = JobState::Fetching;
  job.result.onDisk = 5;
  job.tryRunning = true;
  EXPECT_EQ(JobStateWord(job), "正在下载"_gbk);
  EXPECT_EQ(JobStatusText(job), "正在下载5/20"_gbk);
  job.retryWaiting = 1;
  job.retryPhoto = 6;
  job.retrySeconds = 3;
  EXPECT_EQ(JobStatusText(job), "正在下载5/20,第6张3秒后重试"_gbk);
  EXPECT_EQ(JobStateWord(job), "正在下载"_gbk) << "another photo's try runs";
  // With no try running, the waiting itself becomes the state: the word turns from downloading
  // into the 3 seconds left until the retry.
  job.tryRunning = false;
  EXPECT_EQ(JobStateWord(job), "等待服务器 3 秒"_gbk);
  job.retryWaiting = 2;
  // A server pause now stands beside the retry due in 3 seconds. The wait words list both and the
  // slowdown, while the short state word shows the 12 seconds of the pause.
  job.pauseSeconds = 12;
  job.slowedTo = 1;
  EXPECT_EQ(JobWaitWords(job),
            "2张照片等待重试,最早3秒后,服务器要求暂停,12秒后继续,服务器要求放慢,每次只下载1张"_gbk);
  EXPECT_EQ(JobStateWord(job), "等待服务器 12 秒"_gbk);
  // The waits are still set in the snapshot, but a stopping job no longer mentions them.
  job.state = JobState::Stopping;
  EXPECT_EQ(JobStatusText(job), "正在停止,已保存5/20张"_gbk);
  job.state = JobState::Waiting;
  EXPECT_EQ(JobStateWord(job), "排队中"_gbk);
  job.state = JobState::Done;
  job.outcome = "x";
  // For a finished job the word comes from its end, here PartlyFailed, and no longer from the
  // waiting fields left over from the earlier steps.
  job.end = JobEnd::PartlyFailed;
  EXPECT_EQ(JobStateWord(job), "部分失败"_gbk);
}

// The first argument is the number of the try, the second the server's Retry-After in seconds,
// with -1 for none. Without one the wait doubles: 1000, 2000, 4000 ms. Zero is a real answer and
// means no wait, and 61 falls back to the third try's 4000.
TEST(PhotoAnswerTest, RetryWaitsGrowAndARetryAfterOfUpToAMinuteReplacesThem) {
  // The figures below hold only at a scale of 1, so a scaled run ends here with the reason instead
  // of a row of wrong numbers.
  ASSERT_EQ(RetryScale(), 1.0) << "unit tests run with the waits as the program has them";
  EXPECT_EQ(RetryWaitMs(1, -1), 1000);
  EXPECT_EQ(RetryWaitMs(2, -1), 2000);
  EXPECT_EQ(RetryWaitMs(3, -1), 4000);
  EXPECT_EQ(RetryWaitMs(2, 0), 0);
  EXPECT_EQ(RetryWaitMs(1, 7), 7000);
  EXPECT_EQ(RetryWaitMs(3, 60), 60000);
  EXPECT_EQ(RetryWaitMs(3, 61), 4000) << "a longer Retry-After is not waited for";
}

TEST(PhotoAnswerTest, OnlyHttpAndHttpsSchemesAreFetched) {
  for (const char* address : {"http://h/1.jpg", "HTTPS://h/1.jpg", " http://h/1.jpg", "h/1.jpg",
                              "//h/1.jpg", "h:8080/1.jpg", "http://h/?next=ftp://x"}) {
    SCOPED_TRACE(address);
    EXPECT_TRUE(IsHttpAddress(address));
  }
  for (const char* address : {"ftp://h/1.jpg", "file:///etc/passwd", "gopher://h/", "ws://h/"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(IsHttpAddress(address));
  }
}

// Root may write anywhere: ctest runs this case once more as an ordinary user.
TEST(AlbumFolderTest, ARootTheUserMayNotWriteGivesTheSystemsReasonAndMakesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
  gchar* made = g_dir_make_tmp("vantoro-root-XXXXXX", nullptr);
  ASSERT_NE(made, nullptr);
  // The path is copied first, because the buffer from g_dir_make_tmp belongs to the caller and is
  // freed on the next line.
  const std::string root = made;
  g_free(made);
  const std::string kept = AlbumFolder(root, "已有"_gbk, "2");
  // This folder has to be made while the root is still writable; after the chmod below, mkdir
  // would fail for it as well.
  ASSERT_EQ(mkdir(platform::GbkToUtf8(kept).c_str(), 0555), 0);
  ASSERT_EQ(chmod(root.c_str(), 0555), 0);

  // g_strerror returns UTF-8, whereas PrepareFolder reports its reason in GBK, so the expected
  // text is converted before comparing.
  const std::string denied = platform::Utf8ToGbk(g_strerror(EACCES));
  const std::string folder = AlbumFolder(root, "新相册"_gbk, "2");
  EXPECT_EQ(platform::PrepareFolder(folder), denied);
  EXPECT_FALSE(platform::PathExists(folder));
  // The folder exists, so creating it is no obstacle; the reason must come from a check that it
  // can be written to.
  EXPECT_EQ(platform::PrepareFolder(kept), denied) << "there, but not writable";
  AlbumJobResult result;
  result.albumName = "新相册"_gbk;
  result.folder = folder;
  result.folderProblem = denied;
  EXPECT_EQ(FolderProblemMessage(result),
            "“新相册”相册目录无法创建或写入,没有下载照片:"_gbk + folder + " (" + denied + ")");

  // The root gets its write permission back first, since removing a folder needs write access to
  // its parent. The inner folder can stay read-only, and it goes before the root because rmdir
  // takes only empty directories.
  chmod(root.c_str(), 0755);
  rmdir(platform::GbkToUtf8(kept).c_str());
  rmdir(root.c_str());
}

}  // namespace
