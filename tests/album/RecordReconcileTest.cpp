/*
 * Checks that an album folder's numbered photos follow the page's addresses when the page changes,
 * without a photo being lost. The first test compares the plan made from in-memory records and
 * file lists. The disk tests build a folder, disturb it, run PrepareAlbumUpdate and then compare
 * files, notes and the written record. That call downloads nothing here: a number whose photo is
 * not held stays a missing file listed in fetch. Snapshots of the folder come after the
 * disturbance and before the update, so that a difference is the update's own doing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumReconcile.h"
#include "app/album/AlbumUpdate.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/album/RecordFixture.h"
#include "tests/support/FileManagerFixture.h"

namespace {

namespace fs = std::filesystem;

// 64 hex digits made of one digit: the digest of a made-up photo.
std::string Digest(char digit) { return std::string(64, digit); }

// A recorded photo of `bytes` bytes whose digest is Digest(digit).
RecordedPhoto Recorded(int number, const std::string& address, char digit,
                       std::int64_t bytes = 10) {
  return {number, address, bytes, Digest(digit), ""};
}

// A regular file of the folder with its size, digest and inode.
FolderFile File(const std::string& name, std::int64_t bytes, char digit = '0') {
  // Counts up across calls, so no two files in the tables share an inode: the first gets 101, the
  // next 102.
  static std::uint64_t inode = 100;
  // A file of zero bytes gets an empty digest whatever digit is passed. The default digit serves
  // the case without a record, where no digest has to match.
  FolderFile file{name, {platform::EntryKind::kFile, {}}, bytes > 0 ? Digest(digit) : ""};
  file.facts.stamp.bytes = bytes;
  file.facts.stamp.inode = ++inode;
  return file;
}

// The path is relative to the album folder, as the names in the planned moves are.
std::string Removed(const std::string& name) { return RemovedPhotosFolderName() + "/" + name; }

// Keeps the order of the moves, so comparing the result also checks that a name is vacated before
// another file takes it.
std::vector<std::pair<std::string, std::string>> Renames(const std::vector<PhotoMove>& moves) {
  std::vector<std::pair<std::string, std::string>> renames;
  renames.reserve(moves.size());
  for (const PhotoMove& move : moves) renames.emplace_back(move.from, move.to);
  return renames;
}

// Each case gives a record, a page and the files found, and expects the exact plan. A file is
// matched to a recorded photo by its digest, then sent to the number at which the page lists that
// photo's address. Files the plan cannot place go to the subfolder for removed photos instead of
// being deleted.
TEST(RecordReconcileTest, PlanFollowsTheAddressesAndKnowsPhotosByTheirBytes) {
  struct Case {
    const char* name;
    std::optional<std::vector<RecordedPhoto>> record;  // nothing: no record
    std::vector<std::string> page;
    std::vector<FolderFile> files;
    // Empty files standing under a photo's number. They are listed apart from the moves because
    // they hold nothing worth putting aside.
    std::vector<std::string> clear;
    // The renames in the order they must run: files going aside first, then files leaving for
    // hidden names, then hidden names to final numbers. Renaming 1.jpg straight to 2.jpg in a swap
    // would overwrite the photo still there.
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<int> fetch;
    // These count photos, not renames. A swap takes four renames but gives moved 2; two photos
    // brought back to their recorded numbers also take four renames and give 0. After a
    // half-finished swap, only the photo still waiting under its hidden name counts.
    int moved, removed;
  };
  // In the second case the record is A, B, C, D and the page B, A, C, E. D is no longer listed, so
  // 4.jpg goes aside first; A and B swap through hidden names; C stays; E is unknown, so 4 is
  // fetched. The last case shows that a hidden name found occupied is not reused, even though its
  // file is moved away first: 1.jpg passes through .vantoro-move-1-2.jpg.
  const Case cases[] = {
      {"unchanged album",
       std::vector{Recorded(1, "A", 'a'), Recorded(2, "B", 'b')},
       {"A", "B"},
       {File("1.jpg", 10, 'a'), File("2.jpg", 10, 'b')},
       {},
       {},
       {},
       0,
       0},
      {"reordered, one removed and one new: same count",
       std::vector{Recorded(1, "A", 'a'), Recorded(2, "B", 'b'), Recorded(3, "C", 'c'),
                   Recorded(4, "D", 'd')},
       {"B", "A", "C", "E"},
       {File("1.jpg", 10, 'a'), File("2.jpg", 10, 'b'), File("3.jpg", 10, 'c'),
        File("4.jpg", 10, 'd')},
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
       {File("1.jpg", 10), File("2.jpg", 0), File("7.jpg", 10), File("notes.txt", 3)},
       {"2.jpg"},
       {},
       {2, 3},
       0,
       0},
      {"a recorded file of the recorded size but other bytes is trusted as without a record",
       std::vector{Recorded(1, "A", 'a'), Recorded(2, "B", 'b')},
       {"B", "A"},
       {File("1.jpg", 10, 'x'), File("2.jpg", 10, 'b')},
       {},
       {{"1.jpg", Removed("1.jpg")},
        {"2.jpg", ".vantoro-move-2.jpg"},
        {".vantoro-move-2.jpg", "1.jpg"}},
       {2},
       1,
       1},
      {"equal sizes, swapped under each other's numbers: told apart by their bytes",
       std::vector{Recorded(1, "A", 'a'), Recorded(2, "B", 'b')},
       {"A", "B"},
       {File("1.jpg", 10, 'b'), File("2.jpg", 10, 'a')},
       {},
       {{"1.jpg", ".vantoro-move-2.jpg"},
        {"2.jpg", ".vantoro-move-1.jpg"},
        {".vantoro-move-2.jpg", "2.jpg"},
        {".vantoro-move-1.jpg", "1.jpg"}},
       {},
       0,
       0},
      {"an address listed twice keeps both photos in place",
       std::vector{Recorded(1, "A", 'a'), Recorded(2, "A", 'a')},
       {"A", "A"},
       {File("1.jpg", 10, 'a'), File("2.jpg", 10, 'a')},
       {},
       {},
       {},
       0,
       0},
      {"grown album: only the new photos are fetched",
       std::vector{Recorded(1, "A", 'a'), Recorded(2, "B", 'b')},
       {"A", "B", "C"},
       {File("1.jpg", 10, 'a'), File("2.jpg", 10, 'b')},
       {},
       {},
       {3},
       0,
       0},
      {"an empty file in the way is no photo",
       std::vector{Recorded(1, "A", 'a')},
       {"X", "A"},
       {File("1.jpg", 10, 'a'), File("2.jpg", 0)},
       {"2.jpg"},
       {{"1.jpg", ".vantoro-move-1.jpg"}, {".vantoro-move-1.jpg", "2.jpg"}},
       {1},
       1,
       0},
      {"a job stopped between the two steps of a swap",
       std::vector{Recorded(1, "A", 'a', 10), Recorded(2, "B", 'b', 20)},
       {"B", "A"},
       {File("2.jpg", 10, 'a'), File(".vantoro-move-2.jpg", 20, 'b')},
       {},
       {{".vantoro-move-2.jpg", "1.jpg"}},
       {},
       1,
       0},
      {"a hidden name taken by a leftover the record does not know",
       std::vector{Recorded(1, "A", 'a'), Recorded(2, "B", 'b')},
       {"B", "A"},
       {File("1.jpg", 10, 'a'), File("2.jpg", 10, 'b'), File(".vantoro-move-1.jpg", 10, 'z')},
       {},
       {{".vantoro-move-1.jpg", Removed("1.jpg")},
        {"1.jpg", ".vantoro-move-1-2.jpg"},
        {"2.jpg", ".vantoro-move-2.jpg"},
        {".vantoro-move-1-2.jpg", "2.jpg"},
        {".vantoro-move-2.jpg", "1.jpg"}},
       {},
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<AlbumRecord> record;
    // Stays empty for the case without a record, which is not the same as a record that lists no
    // photos.
    if (c.record) record = AlbumRecord{"page", "name", "4", *c.record, {}};
    // Carries the same heading as the record but no photos, so whatever photos plan.record holds
    // come from the planning itself.
    const AlbumRecord album{"page", "name", "4", {}, {}};
    const ReconcilePlan plan = PlanReconcile(record, album, c.page, c.files);
    EXPECT_EQ(plan.clear, c.clear);
    EXPECT_EQ(Renames(plan.moves), c.moves);
    EXPECT_EQ(plan.fetch, c.fetch);
    EXPECT_EQ(plan.moved, c.moved);
    EXPECT_EQ(plan.removed, c.removed);
    // Every page number is either held or fetched, and what is held carries the page's address.
    for (int i = 1; i <= static_cast<int>(c.page.size()); ++i) {
      const RecordedPhoto* photo = plan.record.Photo(i);
      // Asks for exactly one entry: a number that is not held but listed twice would read as not
      // fetched and fail the next check.
      const bool fetched = std::count(plan.fetch.begin(), plan.fetch.end(), i) == 1;
      // Fails both when a number is neither held nor fetched, which would leave a gap, and when it
      // is both, which would download over a photo in place.
      EXPECT_NE(photo != nullptr, fetched) << i;
      if (photo) {
        EXPECT_EQ(photo->address, c.page[static_cast<std::size_t>(i - 1)]) << i;
      }
    }
  }
}

// A part whose count is zero is left out together with the comma, and two zeros give an empty
// text, so an unchanged album has nothing to report. The expected texts are GBK bytes.
TEST(RecordReconcileTest, SummaryTexts) {
  EXPECT_EQ(ReconcileSummary(3, 1), "3张照片换了位置,1张已不在相册中"_gbk);
  EXPECT_EQ(ReconcileSummary(2, 0), "2张照片换了位置"_gbk);
  EXPECT_EQ(ReconcileSummary(0, 4), "4张已不在相册中"_gbk);
  EXPECT_EQ(ReconcileSummary(0, 0), "");
}

// Every file's bytes under `folder` but the record's, sorted.
std::vector<std::string> PhotoContents(const std::string& folder) {
  std::vector<std::string> contents;
  for (const auto& [name, bytes] : FolderContents(folder)) {
    // The record is left out because the update rewrites it, which would make two otherwise equal
    // folders differ.
    if (name != ".vantoro-album.json") contents.push_back(bytes);
  }
  // Names are dropped and the contents sorted, so a photo that was merely renamed compares equal.
  // Includes also relies on this order.
  std::sort(contents.begin(), contents.end());
  return contents;
}

// True when every item of `part` is in `whole` as often (both sorted).
bool Includes(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
  // Duplicates count: with {a, b} as the whole, the part {a, a} is not included. A photo that
  // survives once but was there twice is therefore noticed.
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// The folder holds a, b, c, d and the page lists c, a, e, b. So c goes from 3 to 1, a from 1 to 2
// and b from 2 to 4, which makes three moved; d goes aside and e, at number 3, is to be fetched.
TEST(RecordReconcileTest, ReorderedAlbumOnDiskLosesNothing) {
  TempFolder root;
  const std::string folder = root.Path() + "/album_4";
  const AlbumRecord album{"https://yoomap.example/album/9", "album", "4", {}, {}};
  const std::vector<std::string> before = {"http://p/a", "http://p/b", "http://p/c", "http://p/d"};
  MakeAlbumFolder(folder, album, before);
  // An earlier job already put a photo named 4.jpg aside.
  fs::create_directories(fs::path(folder) / u8"不在相册中的照片");
  WriteBytes(folder + "/" + RemovedPhotosFolderName() + "/4.jpg", "older");
  // Taken after the older 4.jpg was added, so that file has to survive as well.
  const std::vector<std::string> originals = PhotoContents(folder);

  const std::vector<std::string> page = {"http://p/c", "http://p/a", "http://p/e", "http://p/b"};
  const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, page);

  EXPECT_EQ(update.fetch, std::vector<int>{3});
  EXPECT_EQ(AlbumUpdateStatus(update), "3张照片换了位置,1张已不在相册中"_gbk);
  EXPECT_TRUE(update.notes.empty());
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const std::string expected =
        i == 3 ? "<missing>" : PhotoBytes(page[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(ReadBytes(PhotoFile(folder, i)), expected);
  }
  const std::string removed = folder + "/" + RemovedPhotosFolderName();
  EXPECT_EQ(ReadBytes(removed + "/4.jpg"), "older");
  // The name 4.jpg was taken in the subfolder, so photo d gets a suffix instead of replacing the
  // earlier photo.
  EXPECT_EQ(ReadBytes(removed + "/4_2.jpg"), PhotoBytes("http://p/d"));
  // Equality is the right test because nothing has been downloaded yet: the update may only
  // rename.
  EXPECT_EQ(PhotoContents(folder), originals) << "every photo is still there, none twice";
  EXPECT_TRUE(HiddenLeftovers(folder).empty());

  const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, update.record);
  // Number 3 is not recorded until its photo exists; a record claiming it now would describe a
  // file that is not there.
  ASSERT_EQ(record->photos.size(), 3u);
  for (const RecordedPhoto& photo : record->photos) {
    SCOPED_TRACE(photo.number);
    EXPECT_EQ(photo.address, page[static_cast<std::size_t>(photo.number - 1)]);
    EXPECT_EQ(photo.sha256, DigestOf(ReadBytes(PhotoFile(folder, photo.number))));
    ASSERT_TRUE(photo.stamp);
    // The stamp must describe the file after its last rename, since a rename can alter a file's
    // change time. An outdated stamp would make the next job read the photo again.
    EXPECT_EQ(*photo.stamp, platform::LookAt(PhotoFile(folder, photo.number)).stamp);
  }
}

// Without a record there is no digest to compare, so the number decides: 1.jpg is taken as the
// photo of the first address, x. The empty 2.jpg counts as missing, and 3.jpg was never there.
TEST(RecordReconcileTest, FolderWithoutRecordIsTrustedAndRecorded) {
  TempFolder root;
  const std::string folder = root.Path() + "/album_3";
  fs::create_directories(folder);
  WriteBytes(PhotoFile(folder, 1), "first photo");
  WriteBytes(PhotoFile(folder, 2), "");
  const AlbumRecord album{"page", "album", "3", {}};
  const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, {"x", "y", "z"});
  EXPECT_EQ(update.fetch, (std::vector<int>{2, 3}));
  EXPECT_TRUE(update.recordWritable);
  EXPECT_EQ(ReadBytes(PhotoFile(folder, 1)), "first photo");
  EXPECT_FALSE(fs::exists(PhotoFile(folder, 2))) << "an empty file is no photo: it makes way";
  // Adopting a photo under its own number is neither a move nor a removal, so there is nothing to
  // report.
  EXPECT_EQ(AlbumUpdateStatus(update), "");
  const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
  ASSERT_TRUE(record) << "the record is written";
  ASSERT_EQ(record->photos.size(), 1u);
  // The digest is computed from the file now, which lets the next job recognise this photo by its
  // bytes even if its number changes.
  EXPECT_EQ(record->photos[0].sha256, DigestOf("first photo"));
  EXPECT_EQ(record->photos[0].address, "x");
}

// What a folder is like when an album changes: each photo is checked
// against the photo its address serves.
TEST(RecordReconcileTest, NoPhotoIsLostOrMisnumberedWhateverTheFolder) {
  // The states differ in what stands where photos are put aside. In kNoMove all the candidate
  // names are taken by files, so a photo that is no longer listed has nowhere to go.
  enum class State { kPlain, kSubfolderIsAFile, kSubfolderIsALink, kSubfolderReadOnly, kNoMove };
  struct Row {
    const char* name;
    State state;
  };
  const Row states[] = {
      {"a plain folder", State::kPlain},
      {"a file named as the subfolder", State::kSubfolderIsAFile},
      {"the subfolder a link to a folder outside", State::kSubfolderIsALink},
      {"the subfolder read-only", State::kSubfolderReadOnly},
      {"every name of the subfolder taken by a file", State::kNoMove},
  };
  const std::vector<std::string> v1 = {"a", "b", "c", "d", "e", "f", "g", "h"};
  struct Change {
    const char* name;
    std::vector<std::string> page;
  };
  // Against the eight photos of v1, "reversed" fetches nothing; "two replaced" puts x and y at 5
  // and 6 in place of e and f; "shrunk" drops e, g and h and lists f at 5; "grown" puts x at 2,
  // shifts b to h up by one and adds y at 10.
  const Change changes[] = {
      {"reversed", {"h", "g", "f", "e", "d", "c", "b", "a"}},
      {"two replaced", {"b", "a", "c", "d", "x", "y", "g", "h"}},
      {"shrunk", {"b", "a", "c", "d", "f"}},
      {"grown", {"a", "x", "b", "c", "d", "e", "f", "g", "h", "y"}},
  };
  const auto address = [](const std::string& photo) { return "http://p/" + photo + ".jpg"; };
  // Two sizes, five states and four changes make 40 rounds, each in a new folder. With 3000 the
  // photos have equal sizes, so size alone cannot tell them apart and their bytes have to.
  for (const std::size_t size : {std::size_t{0}, std::size_t{3000}}) {
    for (const Row& row : states) {
      for (const Change& change : changes) {
        SCOPED_TRACE(std::string(row.name) + ", " + change.name + (size ? ", equal sizes" : ""));
        // Permission bits do not hold root back, so this state could not be set up for it.
        if (row.state == State::kSubfolderReadOnly && geteuid() == 0) continue;  // root may write
        TempFolder root;
        const std::string folder = root.Path() + "/album";
        const AlbumRecord album{"https://yoomap.example/album/1", "album", "8", {}};
        std::vector<std::string> before;
        before.reserve(v1.size());
        for (const std::string& photo : v1) before.push_back(address(photo));
        MakeAlbumFolder(folder, album, before, {}, size);
        const std::string outside = root.Path() + "/outside";
        fs::create_directories(outside);
        WriteBytes(outside + "/kept.jpg", "not the album's");
        const std::vector<std::string> names = RemovedPhotosFolderNames();
        // The first name is the preferred one; the states below spoil it, and the checks at the
        // end expect names[1] to be used in its place.
        const std::string subfolder = folder + "/" + names[0];
        switch (row.state) {
          case State::kPlain:
            break;
          case State::kSubfolderIsAFile:
            WriteBytes(subfolder, "a file");
            break;
          case State::kSubfolderIsALink:
            // The test's own helpers are given the GBK path as it is, while std::filesystem and
            // chmod need the UTF-8 name. Mixing the two would set up a differently named entry,
            // and the state would not be tested.
            fs::create_directory_symlink(outside, platform::GbkToUtf8(subfolder));
            break;
          case State::kSubfolderReadOnly:
            fs::create_directories(platform::GbkToUtf8(subfolder));
            // Mode 0555 still lets the folder be listed and entered but refuses new entries, so a
            // rename into it fails.
            chmod(platform::GbkToUtf8(subfolder).c_str(), 0555);
            break;
          case State::kNoMove:
            for (const std::string& name : names) WriteBytes(InFolder(folder, name), "a file");
            break;
        }
        // Read after the state is set up, so files placed in the way count among the contents that
        // must survive.
        const std::vector<std::string> originals = PhotoContents(folder);
        // If a photo were put aside through the link, it would turn up in this folder and the
        // later comparison would fail.
        const auto outsideBefore = FolderContents(outside);
        std::vector<std::string> page;
        for (const std::string& photo : change.page) page.push_back(address(photo));

        const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, page);

        EXPECT_TRUE(update.problem.empty());
        // For "two replaced" this becomes {5, 6}: x and y are the addresses the folder never had.
        std::set<int> fresh;  // numbers whose photo no folder has
        for (std::size_t i = 0; i < page.size(); ++i) {
          if (std::find(before.begin(), before.end(), page[i]) == before.end()) {
            fresh.insert(static_cast<int>(i) + 1);
          }
        }
        const std::set<int> fetched(update.fetch.begin(), update.fetch.end());
        bool anyUnsaved = false;
        for (int n = 1; n <= static_cast<int>(page.size()); ++n) {
          SCOPED_TRACE(n);
          const std::string bytes = ReadBytes(PhotoFile(folder, n));
          // The right photo is in place, so fetching it would be a needless download.
          if (bytes == PhotoBytes(page[static_cast<std::size_t>(n - 1)], size)) {
            EXPECT_FALSE(fetched.contains(n));
            continue;
          }
          if (bytes == "<missing>") {
            EXPECT_TRUE(fetched.contains(n)) << "a number with no file is fetched";
            // A photo the folder had may be missing under its new number only where nothing could
            // be put aside; in the other states a gap must belong to a new address.
            EXPECT_TRUE(fresh.contains(n) || row.state == State::kNoMove);
            continue;
          }
          // Only a photo that could not move aside may hold another's number,
          // and that number is then not fetched over.
          EXPECT_EQ(row.state, State::kNoMove) << "misnumbered";
          EXPECT_FALSE(fetched.contains(n));
          // Remembered for the check of the notes: a number left holding the wrong photo must be
          // reported to the user. With "two replaced", e and f may stay at 5 and 6 this way.
          anyUnsaved = true;
        }
        if (row.state != State::kNoMove) {
          // Compared as sets, so the order of fetch does not matter here.
          EXPECT_EQ(fetched, fresh) << "only photos no folder holds are fetched";
        }
        EXPECT_TRUE(Includes(PhotoContents(folder), originals)) << "no photo is lost";
        EXPECT_TRUE(HiddenLeftovers(folder).empty());
        EXPECT_EQ(FolderContents(outside), outsideBefore) << "nothing outside is touched";
        const std::string notes = [&] {
          std::string all;
          for (const std::string& note : update.notes) all += note + "\n";
          return all;
        }();
        // Works in both directions: the words for "not downloaded" appear when a number stayed
        // blocked, and do not appear when none did.
        EXPECT_EQ(anyUnsaved, notes.find("未下载"_gbk) != std::string::npos) << notes;
        if (row.state == State::kSubfolderIsALink) {
          EXPECT_TRUE(fs::is_symlink(platform::GbkToUtf8(subfolder)));
          // "Reversed" puts nothing aside, so the link is not in the way and must not be
          // mentioned; "shrunk" does, so it must be.
          EXPECT_EQ(notes.find(names[0]) != std::string::npos, update.removed > 0)
              << "the link is named when it was in a photo's way";
        }
        // Photos no longer listed are beside the album, in the first usable subfolder.
        const bool anyRemoved = update.removed > 0;
        if (row.state == State::kPlain) {
          // The subfolder is made on demand: an update that removes nothing must not leave an
          // empty one behind.
          EXPECT_EQ(anyRemoved, fs::is_directory(platform::GbkToUtf8(subfolder)));
        } else if (row.state != State::kNoMove) {
          // The first name is unusable in these states, so the photos are expected under the
          // second.
          EXPECT_EQ(anyRemoved, fs::is_directory(platform::GbkToUtf8(folder + "/" + names[1])));
        } else {
          EXPECT_FALSE(anyRemoved);
        }
        const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
        ASSERT_TRUE(record);
        for (const RecordedPhoto& photo : record->photos) {
          // Reads the files again, so a record describing the folder as it was before the moves
          // would fail here.
          EXPECT_EQ(photo.sha256, DigestOf(ReadBytes(PhotoFile(folder, photo.number))));
        }
        if (row.state == State::kSubfolderReadOnly) {
          // A folder without write permission does not let its entries be deleted, so the
          // permission is given back before the round ends.
          chmod(platform::GbkToUtf8(subfolder).c_str(), 0755);
        }
      }
    }
  }
}

TEST(RecordReconcileTest, LinksInTheFolderAreLeftWhereTheyAreAndNamed) {
  TempFolder root;
  const std::string folder = root.Path() + "/album";
  const AlbumRecord album{"page", "album", "4", {}};
  const std::vector<std::string> before = {"http://p/a", "http://p/b", "http://p/c", "http://p/d"};
  MakeAlbumFolder(folder, album, before);
  // 2.jpg becomes a link to a file outside with its very bytes, and a link
  // waits under a hidden name: neither is moved, read or recorded.
  const std::string outside = root.Path() + "/outside.jpg";
  WriteBytes(outside, ReadBytes(PhotoFile(folder, 2)));
  fs::remove(PhotoFile(folder, 2));
  fs::create_symlink(outside, PhotoFile(folder, 2));
  fs::create_symlink(outside, folder + "/.vantoro-move-9.jpg");

  // Two swaps in one update: 1 with 2, which the link blocks, and 3 with 4, which must still go
  // through.
  const std::vector<std::string> page = {before[1], before[0], before[3], before[2]};
  const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, page);

  EXPECT_TRUE(fs::is_symlink(PhotoFile(folder, 2)));
  EXPECT_TRUE(fs::is_symlink(folder + "/.vantoro-move-9.jpg"));
  EXPECT_EQ(ReadBytes(outside), PhotoBytes(before[1])) << "the link's target as it was";
  EXPECT_EQ(ReadBytes(PhotoFile(folder, 3)), PhotoBytes(before[3]));
  EXPECT_EQ(ReadBytes(PhotoFile(folder, 4)), PhotoBytes(before[2]));
  // Photo 1 (the page's b) has only the link to come from: it is fetched.
  // Photo a's new number is the link's: it has no place, so it goes aside.
  EXPECT_EQ(update.fetch, std::vector<int>{1});
  EXPECT_EQ(ReadBytes(PhotoFile(folder, 1)), "<missing>");
  EXPECT_EQ(ReadBytes(folder + "/" + RemovedPhotosFolderName() + "/1.jpg"), PhotoBytes(before[0]));
  std::string notes;
  for (const std::string& note : update.notes) notes += note + "\n";
  // Number 2 is missing from fetch because the link occupies its name, so the note has to say why
  // that photo was not downloaded.
  EXPECT_NE(notes.find("照片2未下载:原有的文件是符号链接"_gbk), std::string::npos) << notes;
  EXPECT_NE(notes.find(".vantoro-move-9.jpg"), std::string::npos) << notes;
  const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
  ASSERT_TRUE(record);
  // Recording the link as photo 2 would let a later job treat a file outside the album as its own.
  EXPECT_EQ(record->Photo(2), nullptr);
}

// The quick check: a photo whose file still has its recorded stamp is not
// read again; any other is.
TEST(RecordReconcileTest, OnlyAnUnchangedFileIsTrustedWithoutReadingIt) {
  struct Case {
    const char* name;
    bool trusted;
  };
  const Case cases[] = {
      {"unchanged since the record", true},
      {"same size, other bytes, its date put back", false},
      {"changed within the record's clock tick", false},
      {"a record without stamps, as older versions wrote", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const std::string folder = root.Path() + "/album";
    const AlbumRecord album{"page", "album", "2", {}};
    const std::vector<std::string> page = {"http://p/a", "http://p/b"};
    AlbumRecord record = MakeAlbumFolder(folder, album, page);
    // The record's digest of photo 2 is not the file's: a photo that is read
    // again gets its true digest back, one that is trusted keeps this one.
    const std::string photo2 = PhotoFile(folder, 2);
    record.photos[1].sha256 = Digest('f');
    std::string bytes = ReadBytes(photo2);
    // Compares pointers, not text. That works because c refers to an element of cases itself, so
    // only the second case matches; copying the names into strings would need another comparison.
    if (c.name == cases[1].name) {
      struct stat before;
      ASSERT_EQ(stat(photo2.c_str(), &before), 0);
      // Flips one bit and keeps the length, so the size gives nothing away.
      bytes[5] ^= 1;
      WriteBytes(photo2, bytes);
      const timespec times[2] = {before.st_atim, before.st_mtim};
      // The modification time can be put back, but the system sets the change time itself, and
      // this call renews it. That is the trace by which the file is found to be changed.
      ASSERT_EQ(utimensat(AT_FDCWD, photo2.c_str(), times, 0), 0);
    }
    if (c.name == cases[3].name) {
      for (RecordedPhoto& photo : record.photos) photo.stamp.reset();
    }
    // The edits above were made in memory; this puts the wrong digest on disk, where the update
    // reads it.
    ASSERT_TRUE(WriteAlbumRecord(folder, record));
    if (c.name == cases[2].name) {
      // The record's time is the photo's last change: the same tick.
      struct stat photoStatus;
      ASSERT_EQ(stat(photo2.c_str(), &photoStatus), 0);
      const timespec times[2] = {{0, UTIME_OMIT}, photoStatus.st_ctim};
      // A photo changed in the very tick in which the record was written could have changed just
      // after it without a visible difference in time, so such a file has to be read again.
      ASSERT_EQ(utimensat(AT_FDCWD, AlbumRecordPath(folder).c_str(), times, 0), 0);
    } else {
      // The record must be dated later than the photo's last change, or the tick rule would apply
      // to the other cases too and the unchanged file would not be trusted.
      DateAfterChange(AlbumRecordPath(folder), 1);
    }

    const AlbumUpdate update = PrepareAlbumUpdate(root.Path(), folder, album, page);

    // A digest that does not match is no reason to download: the file still stands under its
    // number and is kept.
    EXPECT_TRUE(update.fetch.empty());
    const RecordedPhoto* kept = update.record.Photo(2);
    ASSERT_TRUE(kept);
    // The digest that comes back shows which path was taken: the made-up one means the file was
    // not read, the true one means it was.
    EXPECT_EQ(kept->sha256, c.trusted ? Digest('f') : DigestOf(bytes));
    EXPECT_EQ(ReadBytes(photo2), bytes);
  }
}

}  // namespace
