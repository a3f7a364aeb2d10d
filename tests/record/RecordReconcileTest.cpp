#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumReconcile.h"
#include "app/album/AlbumUpdate.h"
#include "platform/GbkLiteral.h"
#include "tests/folder/FileManagerFixture.h"
#include "tests/record/RecordFixture.h"

namespace {

namespace fs = std::filesystem;

// A recorded photo whose file holds `bytes` bytes.
RecordedPhoto Recorded(int number, const std::string& address, std::int64_t bytes = 10) {
  return {number, address, bytes, std::string(64, 'a'), ""};
}

std::string Removed(const std::string& name) { return RemovedPhotosFolderName() + "/" + name; }

TEST(RecordReconcileTest, PlanFollowsTheAddresses) {
  struct Case {
    const char* name;
    std::optional<std::vector<RecordedPhoto>> record;  // nothing: no (or a foreign) record
    std::vector<std::string> page;
    std::vector<FolderFile> files;
    std::vector<std::string> clear;
    std::vector<PhotoMove> moves;
    std::vector<int> fetch;
    int moved, removed;
  };
  const Case cases[] = {
      {"unchanged album",
       std::vector{Recorded(1, "A"), Recorded(2, "B")},
       {"A", "B"},
       {{"1.jpg", 10}, {"2.jpg", 10}},
       {},
       {},
       {},
       0,
       0},
      {"reordered, one removed and one new: same count",
       std::vector{Recorded(1, "A"), Recorded(2, "B"), Recorded(3, "C"), Recorded(4, "D")},
       {"B", "A", "C", "E"},
       {{"1.jpg", 10}, {"2.jpg", 10}, {"3.jpg", 10}, {"4.jpg", 10}},
       {},
       {{"4.jpg", Removed("4.jpg")},
        {"1.jpg", ".vantoro-move-1.jpg"},
        {"2.jpg", ".vantoro-move-2.jpg"},
        {".vantoro-move-1.jpg", "2.jpg"},
        {".vantoro-move-2.jpg", "1.jpg"}},
       {4},
       2,
       1},
      {"no record: a non-empty N.jpg is photo N, whatever else lies there",
       std::nullopt,
       {"A", "B", "C"},
       {{"1.jpg", 10}, {"2.jpg", 0}, {"7.jpg", 10}, {"notes.txt", 3}},
       {},
       {},
       {2, 3},
       0,
       0},
      {"a recorded file whose size changed is trusted as without a record",
       std::vector{Recorded(1, "A", 10), Recorded(2, "B", 10)},
       {"B", "A"},
       {{"1.jpg", 11}, {"2.jpg", 10}},
       {},
       {{"1.jpg", Removed("1.jpg")},
        {"2.jpg", ".vantoro-move-2.jpg"},
        {".vantoro-move-2.jpg", "1.jpg"}},
       {2},
       1,
       1},
      {"an address listed twice keeps both photos in place",
       std::vector{Recorded(1, "A"), Recorded(2, "A")},
       {"A", "A"},
       {{"1.jpg", 10}, {"2.jpg", 10}},
       {},
       {},
       {},
       0,
       0},
      {"grown album: only the new photos are fetched",
       std::vector{Recorded(1, "A"), Recorded(2, "B")},
       {"A", "B", "C"},
       {{"1.jpg", 10}, {"2.jpg", 10}},
       {},
       {},
       {3},
       0,
       0},
      {"an empty file in the way is no photo",
       std::vector{Recorded(1, "A")},
       {"X", "A"},
       {{"1.jpg", 10}, {"2.jpg", 0}},
       {"2.jpg"},
       {{"1.jpg", ".vantoro-move-1.jpg"}, {".vantoro-move-1.jpg", "2.jpg"}},
       {1},
       1,
       0},
      {"a job cut off between the two steps of a swap",
       std::vector{Recorded(1, "A", 10), Recorded(2, "B", 20)},
       {"B", "A"},
       {{"2.jpg", 10}, {".vantoro-move-2.jpg", 20}},
       {},
       {{".vantoro-move-2.jpg", "1.jpg"}},
       {},
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<AlbumRecord> record;
    if (c.record) record = AlbumRecord{"page", "name", "4", *c.record};
    const AlbumRecord album{"page", "name", "4", {}};
    const ReconcilePlan plan = PlanReconcile(record, album, c.page, c.files);
    EXPECT_EQ(plan.clear, c.clear);
    EXPECT_EQ(plan.moves, c.moves);
    EXPECT_EQ(plan.fetch, c.fetch);
    EXPECT_EQ(plan.moved, c.moved);
    EXPECT_EQ(plan.removed, c.removed);
    // Every page number is either held or fetched, and what is held carries the page's address.
    for (int i = 1; i <= static_cast<int>(c.page.size()); ++i) {
      const RecordedPhoto* photo = plan.record.Photo(i);
      const bool fetched = std::count(plan.fetch.begin(), plan.fetch.end(), i) == 1;
      EXPECT_NE(photo != nullptr, fetched) << i;
      if (photo) {
        EXPECT_EQ(photo->address, c.page[static_cast<std::size_t>(i - 1)]) << i;
      }
    }
  }
}

TEST(RecordReconcileTest, SummaryTexts) {
  EXPECT_EQ(ReconcileSummary(3, 1), "3张照片换了位置,1张已不在相册中"_gbk);
  EXPECT_EQ(ReconcileSummary(2, 0), "2张照片换了位置"_gbk);
  EXPECT_EQ(ReconcileSummary(0, 4), "4张已不在相册中"_gbk);
  EXPECT_EQ(ReconcileSummary(0, 0), "");
}

TEST(RecordReconcileTest, ReorderedAlbumOnDiskLosesNothing) {
  TempFolder root;
  const std::string folder = root.Path() + "/album_4";
  const AlbumRecord album{"https://yoomap.example/album/9", "album", "4", {}};
  const std::vector<std::string> before = {"http://p/a", "http://p/b", "http://p/c", "http://p/d"};
  MakeAlbumFolder(folder, album, before);
  // An earlier job already put a photo named 4.jpg aside.
  fs::create_directories(fs::path(folder) / u8"不在相册中的照片");
  WriteBytes(folder + "/" + RemovedPhotosFolderName() + "/4.jpg", "older");
  std::vector<std::string> originals;
  for (const auto& [name, bytes] : FolderContents(folder)) {
    if (name != ".vantoro-album.json") originals.push_back(bytes);
  }

  const std::vector<std::string> page = {"http://p/c", "http://p/a", "http://p/e", "http://p/b"};
  const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, page);

  EXPECT_EQ(update.fetch, std::vector<int>{3});
  EXPECT_EQ(AlbumUpdateStatus(update), "3张照片换了位置,1张已不在相册中"_gbk);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const std::string expected =
        i == 3 ? "<missing>" : PhotoBytes(page[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(ReadBytes(PhotoFile(folder, i)), expected);
  }
  const std::string removed = folder + "/" + RemovedPhotosFolderName();
  EXPECT_EQ(ReadBytes(removed + "/4.jpg"), "older");
  EXPECT_EQ(ReadBytes(removed + "/4_2.jpg"), PhotoBytes("http://p/d"));

  std::vector<std::string> after;
  for (const auto& [name, bytes] : FolderContents(folder)) {
    if (name != ".vantoro-album.json") after.push_back(bytes);
  }
  std::sort(originals.begin(), originals.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, originals) << "every photo is still there, none twice";

  const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, update.record);
  ASSERT_EQ(record->photos.size(), 3u);
  for (const RecordedPhoto& photo : record->photos) {
    SCOPED_TRACE(photo.number);
    EXPECT_EQ(photo.address, page[static_cast<std::size_t>(photo.number - 1)]);
    EXPECT_EQ(photo.sha256, DigestOf(ReadBytes(PhotoFile(folder, photo.number))));
  }
}

TEST(RecordReconcileTest, FolderWithoutUsableRecordIsTrustedAndRecorded) {
  for (const char* recordText : {"", "{\"format\": \"another\"}"}) {
    SCOPED_TRACE(recordText);
    TempFolder root;
    const std::string folder = root.Path() + "/album_3";
    fs::create_directories(folder);
    if (*recordText) WriteBytes(folder + "/.vantoro-album.json", recordText);
    WriteBytes(PhotoFile(folder, 1), "first photo");
    WriteBytes(PhotoFile(folder, 2), "");
    const AlbumRecord album{"page", "album", "3", {}};
    const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, {"x", "y", "z"});
    EXPECT_EQ(update.fetch, (std::vector<int>{2, 3}));
    EXPECT_EQ(ReadBytes(PhotoFile(folder, 1)), "first photo");
    EXPECT_EQ(AlbumUpdateStatus(update), "");
    const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
    ASSERT_TRUE(record) << "the record is rewritten";
    ASSERT_EQ(record->photos.size(), 1u);
    EXPECT_EQ(record->photos[0], (RecordedPhoto{1, "x", 11, DigestOf("first photo"), ""}));
  }
}

}  // namespace
