#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "app/photo/HttpDate.h"
#include "platform/FileTimes.h"
#include "platform/Sha256.h"
#include "tests/support/FileManagerFixture.h"

namespace {

TEST(RecordTimesTest, HttpDatesRead) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
      {"Wed, 18 Dec 2024 10:00:00 GMT", 1734516000},
      {"Tuesday, 01-Jan-30 00:00:00 GMT", 1893456000},  // two-digit year: 2030
      {"Mon, 29 Feb 2100 00:00:00 GMT", std::nullopt},  // no leap day in 2100
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"", std::nullopt},
      {"784111777", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHttpDate(c.text), c.seconds);
  }
}

TEST(RecordTimesTest, LastModifiedLineFound) {
  struct Case {
    const char* headers;
    const char* value;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"HTTP/1.1 200 OK\r\nlast-modified:\t Wed, 18 Dec 2024 10:00:00 GMT \r\n",
       "Wed, 18 Dec 2024 10:00:00 GMT"},
      {"HTTP/1.1 200 OK\r\nX-Last-Modified: no\r\nContent-Type: image/jpeg\r\n", ""},
      {"HTTP/1.1 200 OK\r\nLast-Modified:\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(LastModifiedText(c.headers), c.value);
  }
}

TEST(RecordTimesTest, ModificationTimeIsSet) {
  TempFolder folder;
  const std::string photo = folder.Path() + "/1.jpg";
  std::ofstream(photo) << "jpeg";
  const std::int64_t lastModified = *ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(platform::SetModificationTime(photo, lastModified));
  struct stat status;
  ASSERT_EQ(stat(photo.c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 784111777);
  EXPECT_EQ(platform::ModificationTime(photo), 784111777);
  EXPECT_FALSE(platform::SetModificationTime(folder.Path() + "/none.jpg", lastModified));
  EXPECT_EQ(platform::ModificationTime(folder.Path() + "/none.jpg"), -1);
}

std::span<const unsigned char> Bytes(const std::string& text) {
  return std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(RecordTimesTest, Sha256InPiecesIsTheWholeDigest) {
  platform::Sha256 digest;
  EXPECT_EQ(digest.Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  digest.Add(Bytes("abc"));
  EXPECT_EQ(digest.Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  platform::Sha256 whole;
  whole.Add(Bytes(big));
  platform::Sha256 pieces;
  for (std::size_t at = 0; at < big.size(); at += 16381) {
    pieces.Add(Bytes(big.substr(at, 16381)));
  }
  EXPECT_EQ(pieces.Hex(), whole.Hex());
  pieces.Restart();
  EXPECT_EQ(pieces.Hex(), platform::Sha256().Hex());

  TempFolder folder;
  std::ofstream(folder.Path() + "/big", std::ios::binary) << big;
  EXPECT_EQ(platform::Sha256OfFile(folder.Path() + "/big"), whole.Hex());
  EXPECT_EQ(platform::Sha256OfFile(folder.Path() + "/none"), "");
}

}  // namespace
