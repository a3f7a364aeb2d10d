// The two readings the album pass makes of page texts: the stated photo
// count, and the album folder's name made safe for any file system.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "app/AlbumFolder.h"
#include "app/PassReport.h"
#include "app/PhotoCount.h"
#include "app/PhotoDownload.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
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

TEST(AlbumFolderTest, JoinsTheSafeNameAndTheCountAsThePageWroteIt) {
  EXPECT_EQ(AlbumFolder("/opt/v", "上海/北京", " 007"), "/opt/v/上海_北京_共 007张");
  EXPECT_EQ(AlbumFolder("/opt/v", "..", "0"), "/opt/v/.._共0张");
  EXPECT_EQ(AlbumFolder("/opt/v", "a", "1/2"), "/opt/v/a_共1_2张");
  EXPECT_EQ(PhotoFile("/opt/v/a_共12张", 10), "/opt/v/a_共12张/10.jpg");
}

TEST(AlbumFolderTest, CutsTheNameSoThatTheUtf8FolderNameFitsWithItsCountWhole) {
  struct Case {
    const char* name;
    std::string album;
    std::string count;
    std::size_t nameBytes;  // of the folder's UTF-8 name
  };
  std::string chinese150;
  for (int i = 0; i < 150; ++i) chinese150 += "长"_gbk;
  const Case cases[] = {
      // 长 is 3 UTF-8 bytes and "_共2张" 8: 82 characters fit, in 254 bytes.
      {"150 Chinese characters", chinese150, "2", 82 * 3 + 8},
      {"ASCII", std::string(300, 'a'), "12", 255},
      {"a name that fits", "旅行"_gbk, "20", 6 + 9},
      {"248 bytes of name, just fitting", std::string(248, 'a'), "2", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = AlbumFolder("/opt/v", c.album, c.count);
    ASSERT_TRUE(folder.starts_with("/opt/v/"));
    const std::string utf8Name = platform::GbkToUtf8(folder.substr(7));
    EXPECT_EQ(utf8Name.size(), c.nameBytes);
    EXPECT_TRUE(utf8Name.ends_with(platform::GbkToUtf8("_共"_gbk + c.count + "张"_gbk)));
    EXPECT_EQ(folder, AlbumFolder("/opt/v", c.album, c.count)) << "the same every time";
    EXPECT_TRUE(c.album.starts_with(folder.substr(7, folder.size() - 7 - (c.count.size() + 5))));
  }
}

TEST(AlbumFolderTest, NoSeparatorOrNulFromTheNameReachesTheFolderName) {
  // A lone lead byte before '/', a NUL, and a cut-off lead byte at the end.
  const std::string folder =
      AlbumFolder("/opt/v", std::string("\xD6/..\0x\xD6", 7), std::string("1\xD6", 2));
  const std::string name = platform::GbkToUtf8(folder.substr(7));
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(name.find('\0'), std::string::npos);
  EXPECT_EQ(std::count(folder.begin(), folder.end(), '/'), 3);
}

TEST(PhotoAnswerTest, APageIsNotAPhotoAnImageTypeOrOtherBytesAre) {
  struct Case {
    const char* contentType;
    int firstByte;
    bool page;
  };
  const Case cases[] = {
      {"text/html; charset=utf-8", 0xFF, true},
      {"TEXT/plain", -1, true},
      {"application/xhtml+xml", '<', true},
      {" application/json ;charset=x", '[', true},
      {"image/jpeg", '<', false},
      {"image/webp", '{', false},
      {"", '<', true},
      {"", '{', true},
      {"application/octet-stream", '<', true},
      {"application/octet-stream", 0xFF, false},
      {"", -1, false},
      {"", 'G', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.contentType) + " " + std::to_string(c.firstByte));
    EXPECT_EQ(IsPageNotPhoto(c.contentType, c.firstByte), c.page);
  }
}

TEST(PhotoAnswerTest, FailuresThatCanPassAreTheTransientOnes) {
  using http::FetchFailure;
  struct Case {
    long status;
    FetchFailure failure;
    PhotoFailure cause;
    bool passing;
  };
  const Case cases[] = {
      {0, FetchFailure::Connect, PhotoFailure::Connect, true},
      {0, FetchFailure::Tls, PhotoFailure::Connect, false},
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
      {404, FetchFailure::None, PhotoFailure::ServerError, false},
      {501, FetchFailure::None, PhotoFailure::ServerError, false},
      {304, FetchFailure::None, PhotoFailure::ServerError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(static_cast<int>(c.failure)));
    http::FetchOutcome outcome;
    outcome.status = c.status;
    outcome.failure = c.failure;
    outcome.complete = c.failure == FetchFailure::None;
    outcome.contentType = "image/jpeg";
    const TryVerdict verdict = JudgeFetch(outcome, 0xFF, 100);
    EXPECT_FALSE(verdict.saved);
    EXPECT_EQ(verdict.cause, c.cause);
    EXPECT_EQ(verdict.passing, c.passing);
  }
  http::FetchOutcome whole;
  whole.status = 200;
  whole.complete = true;
  EXPECT_TRUE(JudgeFetch(whole, 0xFF, 100).saved);
  EXPECT_EQ(JudgeFetch(whole, -1, 0).cause, PhotoFailure::EmptyPhoto);
  EXPECT_FALSE(JudgeFetch(whole, -1, 0).passing);
  EXPECT_TRUE(JudgeFetch(whole, '<', 100).passing) << "a page where the photo should be";
}

TEST(PhotoAnswerTest, RetryWaitsGrowAndARetryAfterOfUpToAMinuteReplacesThem) {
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
  const std::string root = made;
  g_free(made);
  const std::string kept = AlbumFolder(root, "已有"_gbk, "2");
  ASSERT_EQ(mkdir(platform::GbkToUtf8(kept).c_str(), 0555), 0);
  ASSERT_EQ(chmod(root.c_str(), 0555), 0);

  const std::string denied = platform::Utf8ToGbk(g_strerror(EACCES));
  const std::string folder = AlbumFolder(root, "新相册"_gbk, "2");
  EXPECT_EQ(platform::PrepareFolder(folder), denied);
  EXPECT_FALSE(platform::PathExists(folder));
  EXPECT_EQ(platform::PrepareFolder(kept), denied) << "there, but not writable";
  EXPECT_EQ(FolderProblemMessage(folder, denied),
            "相册目录无法创建或写入,没有下载照片:"_gbk + folder + " (" + denied + ")");

  chmod(root.c_str(), 0755);
  rmdir(platform::GbkToUtf8(kept).c_str());
  rmdir(root.c_str());
}

}  // namespace
