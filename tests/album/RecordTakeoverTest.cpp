/*
 * Checks that an album whose photo count changed fills its new folder from the older folder of the
 * same album, so that only photos the older one lacks are fetched. Most tests build the older
 * folder with its record, create the new one and run PrepareAlbumUpdate, then look at the number
 * taken, the fetch list and both folders. Photos are matched by address, and the older folder must
 * come out unchanged. The last test calls platform::TakeOverFile directly to check how a single
 * file is brought across and when that is refused.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumTakeover.h"
#include "app/album/AlbumUpdate.h"
#include "platform/FileCopy.h"
#include "platform/FileSeam.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/GbkLiteral.h"
#include "tests/album/RecordFixture.h"
#include "tests/support/FileManagerFixture.h"

namespace {

namespace fs = std::filesystem;

// Both ends are included, and a first above last gives an empty list. The same number gives the
// same address in every call, which is what lets an older and a newer page share photos.
std::vector<std::string> Addresses(int first, int last) {
  std::vector<std::string> addresses;
  for (int i = first; i <= last; ++i) addresses.push_back("http://p/" + std::to_string(i) + ".jpg");
  return addresses;
}

TEST(RecordTakeoverTest, GrownAlbumTakesOverWhatTheOlderFolderHolds) {
  TempFolder root;
  const AlbumRecord older{"https://yoomap.example/album/5", "长城"_gbk, "30", {}, {}};
  const std::string olderFolder = AlbumFolder(root.Path(), older.albumName, "30");
  MakeAlbumFolder(olderFolder, older, Addresses(1, 30));
  // Every photo gets its own date, 1000001 to 1000030, so a date that ended up on the wrong photo
  // is noticed too.
  for (int i = 1; i <= 30; ++i)
    platform::SetModificationTime(PhotoFile(olderFolder, i), 1000000 + i);
  const auto contentsBefore = FolderContents(olderFolder);
  // Both snapshots are taken after the dates are set; taken earlier, the test's own change would
  // look like damage to the older folder.
  const auto timesBefore = FolderTimes(olderFolder);

  // The grown page: two new photos, one of them in front, so every old photo moves up one.
  std::vector<std::string> page = Addresses(1, 30);
  page.insert(page.begin(), "http://p/new-a.jpg");
  // Index 10 is number 11. Old photos 1 to 9 therefore land on 2 to 10, and old photos 10 to 30 on
  // 12 to 32.
  page.insert(page.begin() + 10, "http://p/new-b.jpg");
  const AlbumRecord album{older.pageAddress, older.albumName, "32", {}, {}};
  const std::string folder = AlbumFolder(root.Path(), album.albumName, "32");
  ASSERT_TRUE(platform::CreateFolder(folder));
  // A job cut off before its first photo left the record of an empty folder.
  ASSERT_TRUE(WriteAlbumRecord(folder, album));

  const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, page);

  EXPECT_EQ(update.taken, 30);
  EXPECT_EQ(update.fetch, (std::vector<int>{1, 11}));
  EXPECT_EQ(AlbumUpdateStatus(update), "已有30张,新照片2张"_gbk);
  for (int i = 1; i <= 32; ++i) {
    SCOPED_TRACE(i);
    const bool fresh = i == 1 || i == 11;
    EXPECT_EQ(ReadBytes(PhotoFile(folder, i)),
              fresh ? "<missing>" : PhotoBytes(page[static_cast<std::size_t>(i - 1)]));
    if (!fresh) {
      // One new photo lies before numbers 2 to 10 and two lie before 12 to 32: number 10 is old
      // photo 9, and number 12 is old photo 10.
      const int olderNumber = i < 11 ? i - 1 : i - 2;
      EXPECT_EQ(platform::ModificationTime(PhotoFile(folder, i)), 1000000 + olderNumber)
          << "the photo keeps its date";
    }
  }
  const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->countText, "32");
  // Holds 30 rather than 32, because the two new photos are not recorded before they are there.
  EXPECT_EQ(record->photos.size(), 30u);
  EXPECT_EQ(*record, update.record);

  EXPECT_EQ(FolderContents(olderFolder), contentsBefore) << "the older folder is untouched";
  EXPECT_EQ(FolderTimes(olderFolder), timesBefore);
}

// The page address and the album name must both match, and the older folder's record must be
// readable as one of ours. Each refused case breaks just one of these conditions.
TEST(RecordTakeoverTest, OnlyTheSameAlbumUnderAnotherCountIsTakenFrom) {
  const AlbumRecord album{"https://yoomap.example/album/5", "trip", "3", {}, {}};
  struct Case {
    const char* name;
    AlbumRecord older;
    bool recordIsForeign;
    bool taken;
  };
  const Case cases[] = {
      {"same album, another count", {album.pageAddress, "trip", "2", {}, {}}, false, true},
      {"another album's page",
       {"https://yoomap.example/album/6", "trip", "2", {}, {}},
       false,
       false},
      {"another name", {album.pageAddress, "trip 2", "2", {}, {}}, false, false},
      {"a foreign record", {album.pageAddress, "trip", "2", {}, {}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const std::string olderFolder = root.Path() + "/older";
    MakeAlbumFolder(olderFolder, c.older, Addresses(1, 2));
    // Replaces only the record and leaves the two photos in place, so the refusal comes from the
    // record and not from missing files.
    if (c.recordIsForeign) WriteBytes(olderFolder + "/.vantoro-album.json", "{\"photos\": []}");
    const std::string folder = root.Path() + "/new";
    fs::create_directories(folder);
    const std::optional<std::string> found = FindOlderAlbumFolder(root.Path(), folder, album);
    EXPECT_EQ(found.has_value(), c.taken);
    const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, Addresses(1, 3));
    // The value -1 says that no older folder was used; it is not a count of photos.
    EXPECT_EQ(update.taken, c.taken ? 2 : -1);
    // Photos 1 and 2 come from the older folder when it is accepted, which leaves 3; otherwise the
    // whole page is fetched.
    const std::vector<int> fetch = c.taken ? std::vector<int>{3} : std::vector<int>{1, 2, 3};
    EXPECT_EQ(update.fetch, fetch);
  }
}

// A photo whose bytes no longer agree with the older record is not carried over: it cannot be
// vouched for as the one its address serves, so it is fetched like a new one.
TEST(RecordTakeoverTest, ChangedOlderPhotoIsFetchedAgain) {
  TempFolder root;
  const AlbumRecord older{"page", "trip", "2", {}, {}};
  const std::string olderFolder = root.Path() + "/older";
  MakeAlbumFolder(olderFolder, older, Addresses(1, 2));
  // Same size, other bytes, and its date put back: only its change time tells.
  const std::string olderPhoto = PhotoFile(olderFolder, 1);
  struct stat before;
  ASSERT_EQ(stat(olderPhoto.c_str(), &before), 0);
  std::string changed = PhotoBytes(Addresses(1, 1)[0]);
  changed[5] ^= 1;
  WriteBytes(olderPhoto, changed);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // This restores the modification time but cannot restore the change time, which the system sets
  // itself.
  ASSERT_EQ(utimensat(AT_FDCWD, olderPhoto.c_str(), times, 0), 0);
  const std::string folder = root.Path() + "/new";
  fs::create_directories(folder);
  const AlbumUpdate update =
      PrepareAlbumUpdate(root.Path(), folder, {"page", "trip", "3", {}, {}}, Addresses(1, 3));
  EXPECT_EQ(update.taken, 1);
  // Number 1 is fetched because its older file was changed, number 3 because the older album did
  // not have it; photo 2 is the one taken.
  EXPECT_EQ(update.fetch, (std::vector<int>{1, 3}));
  EXPECT_FALSE(fs::exists(PhotoFile(folder, 1))) << "the changed photo is not kept";
  EXPECT_EQ(ReadBytes(olderPhoto), changed) << "nor removed from the older folder";
}

TEST(RecordTakeoverTest, OlderPhotosThatAreLinksAndLeftoverCopiesAreLeftAlone) {
  TempFolder root;
  const AlbumRecord older{"page", "trip", "3", {}};
  const std::string olderFolder = root.Path() + "/older";
  MakeAlbumFolder(olderFolder, older, Addresses(1, 3));
  // Photo 2 of the older folder is now a link to a file outside the album
  // folders, with the recorded bytes: it is not taken over through the link.
  const std::string outside = root.Path() + "/outside.jpg";
  WriteBytes(outside, ReadBytes(PhotoFile(olderFolder, 2)));
  fs::remove(PhotoFile(olderFolder, 2));
  // The link leads to the recorded bytes on purpose: a check of the contents alone would accept
  // it, so it has to be refused for being a link.
  fs::create_symlink(outside, PhotoFile(olderFolder, 2));
  // A copy that a stopped takeover left in the new folder.
  const std::string folder = root.Path() + "/new";
  fs::create_directories(folder);
  WriteBytes(folder + "/.1.jpg.take-Ab12Cd", "half a copy");
  platform::RemoveLeftoverTemporaryFiles(folder);  // as each job does first

  const AlbumUpdate update =
      PrepareAlbumUpdate(root.Path(), folder, {"page", "trip", "4", {}}, Addresses(1, 4));

  EXPECT_EQ(update.taken, 2) << "the leftover does not make the folder one holding photos";
  // Number 2 had only the link to come from, and number 4 is new to the album.
  EXPECT_EQ(update.fetch, (std::vector<int>{2, 4}));
  EXPECT_FALSE(fs::exists(PhotoFile(folder, 2)));
  EXPECT_TRUE(fs::is_symlink(PhotoFile(olderFolder, 2)));
  // Just the link is reported; clearing away the half-made copy is not worth a note.
  ASSERT_EQ(update.notes.size(), 1U);
  EXPECT_NE(update.notes[0].find("older/2.jpg"), std::string::npos) << update.notes[0];
  EXPECT_TRUE(HiddenLeftovers(folder).empty());
}

TEST(RecordTakeoverTest, FileIsClonedLinkedOrCopiedNeverReplaced) {
  TempFolder here;
  const std::string source = here.Path() + "/1.jpg";
  WriteBytes(source, "photo bytes");
  ASSERT_TRUE(platform::SetModificationTime(source, 784111777));

  const std::string sameDisk = here.Path() + "/2.jpg";
  const platform::TakeOverResult same = platform::TakeOverFile(source, sameDisk);
  // Which of the two happens depends on the file system: a clone needs support for shared blocks,
  // and a hard link serves where that is lacking.
  EXPECT_TRUE(same.way == platform::TakeOverWay::kClone ||
              same.way == platform::TakeOverWay::kLink);
  EXPECT_EQ(ReadBytes(sameDisk), "photo bytes");
  EXPECT_EQ(platform::ModificationTime(sameDisk), 784111777);
  // The returned stamp must be that of the new file as it now lies, so that a caller can record it
  // without looking again.
  EXPECT_EQ(same.target, platform::LookAt(sameDisk).stamp);

  // /dev/shm is another file system: no clone, no link, so a copy; the test
  // seam makes the same copy on one file system.
  char otherDisk[] = "/dev/shm/vantoro-record-XXXXXX";
  // Fills in the X characters in place, which is why the name is a writable array and not a
  // pointer to a literal.
  ASSERT_TRUE(mkdtemp(otherDisk));
  const std::string copied = std::string(otherDisk) + "/1.jpg";
  EXPECT_EQ(platform::TakeOverFile(source, copied).way, platform::TakeOverWay::kCopy);
  platform::SetTakeOverByCopy(true);
  EXPECT_EQ(platform::TakeOverFile(source, here.Path() + "/3.jpg").way,
            platform::TakeOverWay::kCopy);
  // The switch outlives the call, so it is turned off again; otherwise the calls below would still
  // be made by copying.
  platform::SetTakeOverByCopy(false);
  for (const std::string& copy : {copied, here.Path() + "/3.jpg"}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(ReadBytes(copy), "photo bytes");
    EXPECT_EQ(platform::ModificationTime(copy), 784111777);
    struct stat status;
    ASSERT_EQ(stat(copy.c_str(), &status), 0);
    // A link count of 1 shows a file of its own: a hard link to the source would count at least 2.
    EXPECT_EQ(status.st_nlink, 1u);
  }

  WriteBytes(sameDisk + ".other", "other");
  const std::string occupied = sameDisk + ".other";
  // An existing target is refused, not overwritten, and the next check confirms that its bytes are
  // still there.
  EXPECT_EQ(platform::TakeOverFile(source, occupied).way, platform::TakeOverWay::kNone);
  EXPECT_EQ(ReadBytes(occupied), "other");
  EXPECT_EQ(platform::TakeOverFile(here.Path() + "/none.jpg", here.Path() + "/4.jpg").way,
            platform::TakeOverWay::kNone);
  // A link is not followed, and the vouch decides before anything is made.
  fs::create_symlink(source, here.Path() + "/link.jpg");
  const platform::TakeOverResult linked =
      platform::TakeOverFile(here.Path() + "/link.jpg", here.Path() + "/5.jpg");
  EXPECT_TRUE(linked.sourceIsLink);
  EXPECT_EQ(linked.way, platform::TakeOverWay::kNone);
  std::string seen;
  const platform::TakeOverResult refused = platform::TakeOverFile(
      source, here.Path() + "/6.jpg",
      [&](const platform::FileStamp& stamp, const std::function<std::string()>& digest) {
        // The text "photo bytes" is 11 bytes long, so the stamp handed over is the source's.
        EXPECT_EQ(stamp.bytes, 11);
        // The digest comes as a function, so a caller that can decide from the stamp alone need
        // not have the file read.
        seen = digest();
        // Returning false refuses the file, which must leave no 6.jpg behind.
        return false;
      });
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(seen, DigestOf("photo bytes"));
  EXPECT_FALSE(fs::exists(here.Path() + "/5.jpg"));
  EXPECT_FALSE(fs::exists(here.Path() + "/6.jpg"));
  EXPECT_EQ(fs::directory_iterator(otherDisk) == fs::directory_iterator(), false);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(here.Path())) ++files;
  // The five are 1.jpg, 2.jpg, 2.jpg.other, 3.jpg and link.jpg. The attempts at 4.jpg, 5.jpg and
  // 6.jpg must add nothing, not even a temporary file.
  EXPECT_EQ(files, 5u) << "no hidden file is left behind";
  // This folder lies outside the TempFolder, so the test removes it itself.
  fs::remove_all(otherDisk);
}

}  // namespace
