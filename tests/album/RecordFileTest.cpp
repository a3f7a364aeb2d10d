/*
 * Tests how an album record is turned into text and back, kept in its folder's hidden file, and
 * used to prepare the album's next update. A sample record travels through RecordText and
 * ParseRecordText or over the disk, and many of the broken records are that good text with one
 * piece changed. RecordWriter runs on a clock the tests move by hand where its waits are measured,
 * so the expected waits are exact numbers. Cases about memory limits or sudden death do the work
 * in a forked child, which hands back little more than an exit status, while its changes to files
 * stay visible to the parent.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumRecord.h"
#include "app/album/AlbumTakeover.h"
#include "app/album/AlbumUpdate.h"
#include "platform/GbkLiteral.h"
#include "tests/album/RecordFixture.h"
#include "tests/support/FileManagerFixture.h"

namespace {

namespace fs = std::filesystem;

// The path is used as it stands, without the conversion from GBK that WriteBytes makes. The
// temporary stream closes at the end of the statement, so the text is in the file before the
// caller's next line reads or resizes it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Photos 1 and 3 leave a gap, so a record need not hold every number. One has a date and no stamp,
// the other a stamp and no date, which shows both optional parts present and absent.
AlbumRecord SampleRecord() {
  AlbumRecord record;
  // The quotes and the backslash have to be escaped in the text, or the JSON string would end
  // early.
  record.pageAddress = "https://yoomap.example/album?id=7&x=\"q\"\\";
  // GBK, a lone lead byte, a control byte and a NUL: every byte comes back.
  record.albumName = "长城 \xD6 \x01"_gbk + std::string(1, '\0') + "/x";
  // The count is text: two full-width digits with a leading zero would not survive a reader that
  // turned them into a number.
  record.countText = "０３"_gbk;
  // 18446744073709551615 is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold,
  // so a reader that went through either would change the stamp.
  record.photos = {
      {1, "http://p.example/1.jpg", 12, std::string(64, 'a'), "Sun, 06 Nov 1994 08:49:37 GMT"},
      // A stamp's inode and device are whole unsigned 64-bit numbers.
      {3, "http://p.example/\xB3\xA4.jpg?a=1\tb", 0, std::string(64, '0'), "",
       platform::FileStamp{0, -1, 1734516000123456789, 18446744073709551615U, 2049}},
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

  // A record with no photos and empty strings must make the same round trip.
  const AlbumRecord empty;
  EXPECT_EQ(ParseRecordText(RecordText(empty)), empty);

  // A record as written before stamps were kept still reads, its photos
  // without stamps.
  const std::optional<AlbumRecord> older = ParseRecordText(R"({
  "format": "vantoro-album",
  "version": 1,
  "page": "https://yoomap.example/album/9",
  "name": "\u00b3\u00a4",
  "count": "2",
  "photos": [
    {"number": 2, "address": "http://p/b", "bytes": 7, "sha256": ")" +
                                                           std::string(64, 'b') +
                                                           R"(", "lastModified": ""}
  ]
}
)");
  ASSERT_TRUE(older);
  ASSERT_EQ(older->photos.size(), 1U);
  EXPECT_EQ(older->photos[0], (RecordedPhoto{2, "http://p/b", 7, std::string(64, 'b'), ""}));
  EXPECT_EQ(older->albumName, "\xB3\xA4");
  // An album saved as its page listed it, short of its count: both numbers.
  AlbumRecord listedShort = SampleRecord();
  listedShort.countText = "30";
  listedShort.listed = 24;
  const std::string text = RecordText(listedShort);
  // The listed count stands directly after the count, and the 30 stays quoted text while the 24 is
  // a bare number.
  EXPECT_NE(text.find("\"count\": \"30\",\n  \"listed\": 24,"), std::string::npos) << text;
  EXPECT_EQ(ParseRecordText(text), listedShort);
  // Searching the whole text is enough, as none of the sample's own strings contains the word.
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
  // Comparing the whole text also fixes the writer's layout: the order of the members, the
  // indentation, the lower-case hex digits and the final newline. A change to any of these makes
  // this fail even if the record still reads.
  EXPECT_EQ(RecordText(*read), older) << "written again as it was";
}

TEST(RecordFileTest, ForeignOrBrokenRecordIsNoRecord) {
  const std::string good = RecordText(SampleRecord());
  // Changes only the first place where `from` occurs in a copy of the good text. `from` must occur
  // there: otherwise find returns npos and replace throws std::out_of_range, so a change to the
  // writer's layout shows up here too.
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
      {"a photo numbered 0", replaced("\"number\": 1", "\"number\": 0")},
      {"a photo numbered -1", replaced("\"number\": 1", "\"number\": -1")},
      {"a number beyond any integer", replaced("\"bytes\": 12", "\"bytes\": 99999999999999999999")},
      {"a stamp in part", replaced(", \"inode\"", ", \"node\"")},
      {"a member nested deeper than any record",
       replaced("\"count\"",
                "\"deep\": " + std::string(40, '[') + std::string(40, ']') + ", \"count\"")},
      {"a listed count that is no integer",
       replaced("\"photos\": [", "\"listed\": \"24\",\n  \"photos\": [")},
      {"a negative listed count", replaced("\"photos\": [", "\"listed\": -1,\n  \"photos\": [")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same text is refused both when parsed directly and when it comes from a folder's file,
    // so neither way in is more lenient.
    EXPECT_FALSE(ParseRecordText(c.text));
    TempFolder folder;
    WriteText(folder.Path() + "/.vantoro-album.json", c.text);
    EXPECT_FALSE(ReadAlbumRecord(folder.Path()));
  }
  TempFolder none;
  EXPECT_FALSE(ReadAlbumRecord(none.Path())) << "no record file";
  // Without this check the cases above could pass merely because the text they start from was
  // already unreadable.
  EXPECT_TRUE(ParseRecordText(good)) << "the unchanged text reads";
}

TEST(RecordFileTest, WriterWritesAtMostOncePerInterval) {
  TempFolder folder;
  std::int64_t now = 1000;
  AlbumRecord album;
  album.albumName = "a";
  // The clock reads `now` by reference, so adding to `now` is all it takes to let time pass for
  // the writer.
  RecordWriter writer(folder.Path(), album, true, [&] { return now; });
  auto photo = [](int number) {
    return RecordedPhoto{number, "http://p/" + std::to_string(number), 5, std::string(64, 'f'), ""};
  };
  // Gives -1 for a record that cannot be read, which keeps a missing or broken file apart from a
  // record of no photos.
  auto recordedPhotos = [&] {
    const std::optional<AlbumRecord> read = ReadAlbumRecord(folder.Path());
    return read ? static_cast<int>(read->photos.size()) : -1;
  };

  writer.Save(photo(1));
  EXPECT_EQ(writer.WriteIfDue(), -1) << "the first save is written at once";
  EXPECT_EQ(recordedPhotos(), 1);

  now += 100;
  writer.Save(photo(2));
  // WriteIfDue returns the milliseconds still to wait, or -1 when nothing is left waiting. The
  // first write came at 1000 and the next may come at 1250, so 150 remain at 1100 and 50 at 1200.
  // Saving photo 3 does not start the wait anew.
  EXPECT_EQ(writer.WriteIfDue(), 150);
  now += 100;
  writer.Save(photo(3));
  EXPECT_EQ(writer.WriteIfDue(), 50);
  EXPECT_EQ(recordedPhotos(), 1) << "nothing written within the interval";

  now += 50;
  EXPECT_EQ(writer.WriteIfDue(), -1);
  EXPECT_EQ(recordedPhotos(), 3);
  EXPECT_EQ(writer.WriteIfDue(), -1) << "nothing left unwritten";

  // One millisecond after the last write photo 4 has to wait, and only WriteNow gets it to the
  // disk before the interval is over.
  now += 1;
  writer.Save(photo(4));
  EXPECT_GT(writer.WriteIfDue(), 0);
  EXPECT_TRUE(writer.WriteNow()) << "the last write does not wait";
  EXPECT_EQ(recordedPhotos(), 4);
  EXPECT_EQ(ReadAlbumRecord(folder.Path()), writer.Record());

  // A record its folder's preparation has just written is not written again
  // at once: not at the end, and not for a photo saved within the interval.
  RecordWriter prepared(folder.Path(), writer.Record(), true, [&] { return now; });
  prepared.TakeAsWritten();
  // The marker replaces the record behind the writer's back, so any write, even one of identical
  // content, would show as a changed file.
  const std::string marked = "{\"written\": \"elsewhere\"}";
  WriteText(folder.Path() + "/.vantoro-album.json", marked);
  EXPECT_TRUE(prepared.WriteNow()) << "nothing is unwritten";
  prepared.Save(photo(5));
  // The clock has not moved since TakeAsWritten, so the whole interval is still to come: being
  // taken as written counts as a write made at that moment.
  EXPECT_EQ(prepared.WriteIfDue(), RecordWriter::kIntervalMs);
  EXPECT_EQ(ReadBytes(folder.Path() + "/.vantoro-album.json"), marked);
  now += RecordWriter::kIntervalMs;
  EXPECT_EQ(prepared.WriteIfDue(), -1);
  // The four photos handed over at construction and the one saved since are all in the file, so a
  // write puts down the whole record and not just what is new.
  EXPECT_EQ(recordedPhotos(), 5);
}

TEST(RecordFileTest, WriterWaitsLongerAfterASlowWrite) {
  TempFolder folder;
  std::int64_t now = 1000;
  // While set, every reading of the clock finds it 100 ms on: a write, which
  // reads it before and after, takes 100 ms.
  bool slow = false;
  RecordWriter writer(folder.Path(), AlbumRecord{}, true, [&] { return now += slow ? 100 : 0; });
  auto save = [&](int number) {
    writer.Save({number, "http://p/" + std::to_string(number), 5, std::string(64, 'f'), ""});
  };

  save(1);
  slow = true;
  // Only this write is timed as slow. The flag is cleared right after it so that the later
  // readings leave the clock still and the wait comes out exact.
  ASSERT_TRUE(writer.WriteNow());
  slow = false;
  save(2);
  EXPECT_EQ(writer.WriteIfDue(), RecordWriter::kWaitPerWriteTime * 100)
      << "a write of 100 ms waits 19 times as long after it";

  now += RecordWriter::kWaitPerWriteTime * 100;
  // The wait ends exactly at its last millisecond. This write takes no time by the stopped clock,
  // so the next wait falls back to the plain interval.
  EXPECT_EQ(writer.WriteIfDue(), -1);
  save(3);
  EXPECT_EQ(writer.WriteIfDue(), RecordWriter::kIntervalMs) << "a quick write keeps the interval";
}

TEST(RecordFileTest, WriterStampsEachSavedPhotoAndNeverWritesWhatIsNotItsOwn) {
  TempFolder folder;
  // Only photo 1 has a file. Its digest below is made up, so the stamp can only come from looking
  // at the file on disk.
  WriteBytes(PhotoFile(folder.Path(), 1), "12345");
  RecordWriter writer(folder.Path(), AlbumRecord{});
  writer.Save({1, "http://p/1", 5, std::string(64, 'f'), ""});
  writer.Save({2, "http://p/2", 5, std::string(64, 'f'), ""});
  ASSERT_TRUE(writer.WriteNow());
  const std::optional<AlbumRecord> read = ReadAlbumRecord(folder.Path());
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->photos[0].stamp) << "the file as it was just written";
  EXPECT_EQ(*read->photos[0].stamp, platform::LookAt(PhotoFile(folder.Path(), 1)).stamp);
  EXPECT_FALSE(read->photos[1].stamp) << "no file, no stamp";

  const std::string foreign = "{\"format\": \"someone else's\"}";
  WriteText(folder.Path() + "/.vantoro-album.json", foreign);
  RecordWriter held(folder.Path(), AlbumRecord{}, false);
  // A writer that may not write still accepts photos. It keeps answering that there is time to
  // wait and reports failure when told to write now, and the foreign file keeps its bytes.
  held.Save({1, "http://p/1", 5, std::string(64, 'f'), ""});
  EXPECT_GT(held.WriteIfDue(), 0);
  EXPECT_FALSE(held.WriteNow());
  EXPECT_EQ(ReadBytes(folder.Path() + "/.vantoro-album.json"), foreign);
}

// Runs `work` in a child process whose address space may grow by at most
// `extraBytes` beyond what it holds as it starts; true when `work` returned
// true there (an allocation beyond the limit throws and ends the child).
bool WithinMemory(std::size_t extraBytes, const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    std::size_t pages = 0;
    // The first number in statm is the size of the whole address space in pages, which is the
    // quantity RLIMIT_AS bounds.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extraBytes;
    const rlimit bound{limit, limit};
    bool done = false;
    if (setrlimit(RLIMIT_AS, &bound) == 0) {
      try {
        done = work();
      } catch (...) {
        done = false;
      }
    }
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be flushed a second time.
    _exit(done ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A record file of the album with `photos` photos whose addresses are long,
// written line by line: about 300 bytes a photo.
void WriteLargeRecord(const std::string& folder, const AlbumRecord& album, int photos) {
  fs::create_directories(folder);
  std::ofstream out(folder + "/.vantoro-album.json", std::ios::binary);
  out << "{\"format\": \"vantoro-album\", \"version\": 1, \"page\": \"" << album.pageAddress
      << "\", \"name\": \"" << album.albumName << "\", \"count\": \"" << album.countText
      << "\", \"photos\": [\n";
  const std::string padding(120, 'x');
  for (int i = 1; i <= photos; ++i) {
    out << (i > 1 ? ",\n" : "") << "{\"number\": " << i << ", \"address\": \"http://p.example/"
        << padding << "/" << i << ".jpg\", \"bytes\": 150000, \"sha256\": \""
        << std::string(64, 'e') << "\", \"lastModified\": \"\"}";
  }
  out << "]}\n";
}

TEST(RecordFileTest, ReadsOfRecordsStayWithinTheirMemory) {
  TempFolder root;
  const AlbumRecord album{"https://yoomap.example/album/3", "big", "200001", {}};
  // A sibling of the same album, its record about 60 MB.
  const std::string big = root.Path() + "/big_200000";
  WriteLargeRecord(big, {album.pageAddress, album.albumName, "200000", {}}, 200000);
  const auto bigBytes = static_cast<std::size_t>(fs::file_size(big + "/.vantoro-album.json"));
  // The lower bound keeps the test meaningful, as a small record would fit in 16 MB however it was
  // read. The upper bound makes sure the record is not refused for its length.
  ASSERT_GT(bigBytes, 55U << 20);
  ASSERT_LT(bigBytes, static_cast<std::size_t>(kLongestRecord));
  // Siblings whose records no reader may take in whole.
  fs::create_directories(root.Path() + "/deep");
  // This file is only 200,000 bytes long, so it is the depth and not the size that has to stop a
  // reader.
  WriteText(root.Path() + "/deep/.vantoro-album.json",
            std::string(100000, '[') + std::string(100000, ']'));
  fs::create_directories(root.Path() + "/huge");
  {
    std::ofstream huge(root.Path() + "/huge/.vantoro-album.json", std::ios::binary);
    huge << "{\"format\": \"vantoro-album\", \"version\": 1, \"page\": \"" << album.pageAddress
         << "\", \"name\": \"big\", \"count\": \"9\", \"photos\": [], \"pad\": \"";
  }
  // The stream is closed by now, so its text is in the file. Growing the file to 73,400,320 bytes
  // fills the rest with zero bytes, inside a string that never ends.
  fs::resize_file(root.Path() + "/huge/.vantoro-album.json", std::uintmax_t{70} << 20);
  const std::string folder = root.Path() + "/big_200001";
  fs::create_directories(folder);

  // The deep and huge folders lie beside the right one, so the search must also get past them
  // within the same 16 MB.
  EXPECT_TRUE(WithinMemory(16U << 20, [&] {
    return FindOlderAlbumFolder(root.Path(), folder, album) == big;
  })) << "the search reads only what it needs of each record";
  EXPECT_TRUE(WithinMemory(4 * bigBytes, [&] {
    const RecordFile file = ReadRecordFile(big);
    return file.state == RecordState::kRead && file.record.photos.size() == 200000;
  })) << "a record read whole costs less than four times its file";
  EXPECT_TRUE(WithinMemory(16U << 20, [&] {
    return ReadRecordFile(root.Path() + "/deep").state == RecordState::kUnusable &&
           ReadRecordFile(root.Path() + "/huge").state == RecordState::kUnusable;
  })) << "nested too deep or too large: not read";
}

// AddressSanitizer's own allocator ends the process when the address space
// runs out, where the standard one throws: there is nothing to catch, so the
// case is built without it only.
#if !defined(__SANITIZE_ADDRESS__)
TEST(RecordFileTest, APreparationThatRunsOutOfMemoryEndsWithItsCauseAndTheFolderAsItWas) {
  TempFolder root;
  const AlbumRecord album{"https://yoomap.example/album/5", "short", "3", {}};
  const std::string folder = root.Path() + "/short_3";
  // At nearly 300 bytes a photo this record is about 6 MB, far more than the 256 KB the child may
  // add.
  WriteLargeRecord(folder, album, 20000);
  const std::vector<std::string> page = {"http://p/1", "http://p/2", "http://p/3"};
  const auto before = FolderContents(folder);
  // The worker's allocations fail at once: whatever throws is caught there.
  EXPECT_TRUE(WithinMemory(256U << 10, [&] {
    const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, page);
    return update.problem == "内存不足"_gbk && update.fetch.empty();
  }));
  // The child works on the same disk, so anything it had moved or removed before failing would
  // show here.
  EXPECT_EQ(FolderContents(folder), before);
}
#endif

TEST(RecordFileTest, RecordsNotOfThisProgramStayAsTheyAreAndTheFolderGoesByNames) {
  const AlbumRecord album{"https://yoomap.example/album/4", "kept", "3", {}};
  const std::vector<std::string> before = {"http://p/a", "http://p/b", "http://p/c"};
  // The record is right for the folder as it stands. If a case's record were used after all,
  // photos 1 and 2 would change places, as the page below lists them the other way round.
  const std::string valid = RecordText(
      {album.pageAddress,
       album.albumName,
       "3",
       {{1, before[0], 5, std::string(64, 'a'), ""}, {2, before[1], 5, std::string(64, 'b'), ""}}});
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;  // empty: a link to a file outside the folder; "large": a 70 MB file
  };
  // Cutting nine characters takes the end of the last photo along with the closing brackets. The
  // link leads to a perfectly valid record, so being a link is the only thing against it.
  const Case cases[] = {
      {"larger than any record", "large"},
      {"a newer version", replaced("\"version\": 1", "\"version\": 2")},
      {"a photo numbered 0", replaced("\"number\": 1", "\"number\": 0")},
      {"a photo numbered -1", replaced("\"number\": 1", "\"number\": -1")},
      {"cut short", valid.substr(0, valid.size() - 9)},
      {"nested deep", std::string(5000, '[') + std::string(5000, ']')},
      {"another program's", "{\"format\": \"other\", \"photos\": []}"},
      {"a link", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const std::string folder = root.Path() + "/kept_3";
    fs::create_directories(folder);
    // The page now lists the photos in another order: by their names alone
    // they stay as they are, and the missing one is fetched.
    WriteBytes(PhotoFile(folder, 1), PhotoBytes(before[0]));
    WriteBytes(PhotoFile(folder, 2), PhotoBytes(before[1]));
    WriteBytes(PhotoFile(folder, 3), "");
    const std::string record = folder + "/.vantoro-album.json";
    const std::string outside = root.Path() + "/outside.json";
    if (c.text.empty()) {
      WriteText(outside, valid);
      fs::create_symlink(outside, record);
    } else if (c.text == "large") {
      WriteText(record, valid);
      fs::resize_file(record, std::uintmax_t{70} << 20);
    } else {
      WriteText(record, c.text);
    }
    const auto contents = FolderContents(folder);

    const AlbumUpdate update =
        PrepareAlbumUpdate(root.Path(), folder, album, {before[1], before[0], before[2]});

    EXPECT_FALSE(update.recordWritable);
    // Photos 1 and 2 count as present because files of those names hold something. Number 3 is
    // fetched because its file is empty.
    EXPECT_EQ(update.fetch, std::vector<int>{3});
    EXPECT_EQ(update.moved, 0);
    EXPECT_TRUE(update.problem.empty());
    ASSERT_EQ(update.notes.size(), 1U);
    EXPECT_NE(update.notes[0].find("无法使用"_gbk), std::string::npos);
    auto expected = contents;
    expected.erase("3.jpg");  // an empty file is no photo: it makes way for the fetch
    EXPECT_EQ(FolderContents(folder), expected) << "the record and the photos as they were";
    if (c.text.empty()) {
      EXPECT_TRUE(fs::is_symlink(record));
      EXPECT_EQ(ReadBytes(outside), valid);
    }
  }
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
  // A record is in place from the start, so each write in the children replaces an existing file.
  ASSERT_TRUE(WriteAlbumRecord(folder.Path(), Generation(0)));
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      // The loop ends only by a failed write or by the kill. The byte is sent after the first
      // whole write, so the parent does not start its wait while the child is still starting up.
      for (int g = 1;; ++g) {
        if (!WriteAlbumRecord(folder.Path(), Generation(g))) _exit(1);
        if (g == 1 && write(ready[1], "r", 1) != 1) _exit(1);
      }
    }
    // With the parent's own write end closed, the read below returns 0 if the child dies early,
    // instead of waiting forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The waits run from 1 ms to 19.7 ms over the twelve rounds, so the kills fall at different
    // points of a write.
    usleep(static_cast<useconds_t>(1000 + round * 1700));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was still writing when killed";

    const std::optional<AlbumRecord> read = ReadAlbumRecord(folder.Path());
    ASSERT_TRUE(read) << "the record is whole and readable";
    // "generation " is 11 characters long, so the rest of the name is the number. Building that
    // generation again shows whether all its photos belong together.
    const int g = std::stoi(read->albumName.substr(11));
    EXPECT_EQ(*read, Generation(g));
  }
}

}  // namespace
