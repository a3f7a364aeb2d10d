#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/album/AlbumRecord.h"
#include "platform/GbkLiteral.h"
#include "tests/support/FileManagerFixture.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

AlbumRecord SampleRecord() {
  AlbumRecord record;
  record.pageAddress = "https://yoomap.example/album?id=7&x=\"q\"\\";
  // GBK, a lone lead byte, a control byte and a NUL: every byte comes back.
  record.albumName = "长城 \xD6 \x01"_gbk + std::string(1, '\0') + "/x";
  record.countText = "０３"_gbk;
  record.photos = {
      {1, "http://p.example/1.jpg", 12, std::string(64, 'a'), "Sun, 06 Nov 1994 08:49:37 GMT"},
      {3, "http://p.example/\xB3\xA4.jpg?a=1\tb", 0, std::string(64, '0'), ""},
  };
  return record;
}

TEST(RecordFileTest, RecordComesBackByteForByte) {
  TempFolder folder;
  const AlbumRecord record = SampleRecord();
  ASSERT_TRUE(WriteAlbumRecord(folder.Path(), record));
  const std::optional<AlbumRecord> read = ReadAlbumRecord(folder.Path());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, record);
  EXPECT_TRUE(fs::exists(fs::path(folder.Path()) / ".vantoro-album.json"));

  const AlbumRecord empty;
  EXPECT_EQ(ParseRecordText(RecordText(empty)), empty);

  // An album saved as its page listed it, short of its count: both numbers.
  AlbumRecord listedShort = SampleRecord();
  listedShort.countText = "30";
  listedShort.listed = 24;
  const std::string text = RecordText(listedShort);
  EXPECT_NE(text.find("\"count\": \"30\",\n  \"listed\": 24,"), std::string::npos) << text;
  EXPECT_EQ(ParseRecordText(text), listedShort);
  EXPECT_EQ(RecordText(SampleRecord()).find("listed"), std::string::npos)
      << "a page that listed its count writes no listed count";
}

// The record as the program wrote it before it kept a listed count.
TEST(RecordFileTest, ARecordWithoutAListedCountIsReadAsOneWhosePageListedItsCount) {
  const std::string older =
      "{\n  \"format\": \"vantoro-album\",\n  \"version\": 1,\n  \"page\": \"http://h/a\",\n"
      "  \"name\": \"\\u00c2\\u00c3\",\n  \"count\": \"1\",\n  \"photos\": [\n"
      "    {\"number\": 1, \"address\": \"http://h/1.jpg\", \"bytes\": 3, \"sha256\": \"" +
      std::string(64, 'b') + "\", \"lastModified\": \"\"}\n  ]\n}\n";
  const std::optional<AlbumRecord> read = ParseRecordText(older);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->countText, "1");
  EXPECT_FALSE(read->listed);
  ASSERT_EQ(read->photos.size(), 1U);
  EXPECT_EQ(RecordText(*read), older) << "written again as it was";
}

TEST(RecordFileTest, ForeignOrBrokenRecordIsNoRecord) {
  const std::string good = RecordText(SampleRecord());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"empty object", "{}"},
      {"another program's json", R"({"name": "x", "photos": []})"},
      {"another format name", replaced("vantoro-album", "other-album")},
      {"a later version", replaced("\"version\": 1", "\"version\": 2")},
      {"cut short", good.substr(0, good.size() / 2)},
      {"trailing garbage", good + "x"},
      {"not json", "\x89PNG\r\n"},
      {"a character this writer never writes", replaced("\\u00b3", "\\u4e2d")},
      {"a number that is no integer", replaced("\"bytes\": 12", "\"bytes\": 1.5")},
      {"a digest that is no digest", replaced(std::string(64, 'a'), "abc")},
      {"photo numbers out of order", replaced("\"number\": 3", "\"number\": 1")},
      {"a photo without its address", replaced("\"address\"", "\"where\"")},
      {"a listed count that is no integer",
       replaced("\"photos\": [", "\"listed\": \"24\",\n  \"photos\": [")},
      {"a negative listed count", replaced("\"photos\": [", "\"listed\": -1,\n  \"photos\": [")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseRecordText(c.text));
    TempFolder folder;
    WriteText(folder.Path() + "/.vantoro-album.json", c.text);
    EXPECT_FALSE(ReadAlbumRecord(folder.Path()));
  }
  TempFolder none;
  EXPECT_FALSE(ReadAlbumRecord(none.Path())) << "no record file";
  EXPECT_TRUE(ParseRecordText(good)) << "the unchanged text reads";
}

TEST(RecordFileTest, WriterWritesAtMostOncePerInterval) {
  TempFolder folder;
  std::int64_t now = 1000;
  AlbumRecord album;
  album.albumName = "a";
  RecordWriter writer(folder.Path(), album, [&] { return now; });
  auto photo = [](int number) {
    return RecordedPhoto{number, "http://p/" + std::to_string(number), 5, std::string(64, 'f'), ""};
  };
  auto recordedPhotos = [&] {
    const std::optional<AlbumRecord> read = ReadAlbumRecord(folder.Path());
    return read ? static_cast<int>(read->photos.size()) : -1;
  };

  writer.Save(photo(1));
  EXPECT_EQ(writer.WriteIfDue(), -1) << "the first save is written at once";
  EXPECT_EQ(recordedPhotos(), 1);

  now += 100;
  writer.Save(photo(2));
  EXPECT_EQ(writer.WriteIfDue(), 150);
  now += 100;
  writer.Save(photo(3));
  EXPECT_EQ(writer.WriteIfDue(), 50);
  EXPECT_EQ(recordedPhotos(), 1) << "nothing written within the interval";

  now += 50;
  EXPECT_EQ(writer.WriteIfDue(), -1);
  EXPECT_EQ(recordedPhotos(), 3);
  EXPECT_EQ(writer.WriteIfDue(), -1) << "nothing left unwritten";

  now += 1;
  writer.Save(photo(4));
  EXPECT_GT(writer.WriteIfDue(), 0);
  EXPECT_TRUE(writer.WriteNow()) << "the last write does not wait";
  EXPECT_EQ(recordedPhotos(), 4);
  EXPECT_EQ(ReadAlbumRecord(folder.Path()), writer.Record());
}

// A record of generation `g`: g photos, each naming its generation, and
// large enough that a rewrite takes a while.
AlbumRecord Generation(int g) {
  AlbumRecord record;
  record.albumName = "generation " + std::to_string(g);
  for (int i = 1; i <= 500 + g % 7; ++i) {
    record.photos.push_back({i,
                             "http://p.example/" + std::to_string(g) + "/" + std::string(150, 'x'),
                             g, std::string(64, 'c'), ""});
  }
  return record;
}

TEST(RecordFileTest, KilledWriterLeavesAWholeRecord) {
  TempFolder folder;
  ASSERT_TRUE(WriteAlbumRecord(folder.Path(), Generation(0)));
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      for (int g = 1;; ++g) {
        if (!WriteAlbumRecord(folder.Path(), Generation(g))) _exit(1);
        if (g == 1 && write(ready[1], "r", 1) != 1) _exit(1);
      }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(1000 + round * 1700));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was still writing when killed";

    const std::optional<AlbumRecord> read = ReadAlbumRecord(folder.Path());
    ASSERT_TRUE(read) << "the record is whole and readable";
    const int g = std::stoi(read->albumName.substr(11));
    EXPECT_EQ(*read, Generation(g));
  }
}

}  // namespace
