// A job's preparation of an album folder killed at each of its steps, then
// the next click's preparation: whatever moment the first one stopped at,
// every photo ends under its right number, no photo a folder holds is
// fetched, and no hidden file is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumUpdate.h"
#include "platform/FileSeam.h"
#include "platform/Files.h"
#include "tests/album/RecordFixture.h"
#include "tests/support/FileManagerFixture.h"

namespace {

namespace fs = std::filesystem;

// Photos of one size: only their bytes tell them apart.
constexpr std::size_t kPhotoSize = 3000;

std::atomic<int> stepsTaken{0};
int killAtStep = 0;

void CountStepAndKill() {
  if (++stepsTaken == killAtStep) raise(SIGKILL);
}

// Runs `prepare` in a child process that is killed (SIGKILL) just before its
// `step`th file step, or never for 0. The steps the child took when it ran
// to its end, -1 when it was killed.
int PrepareInChild(int step, const std::function<void()>& prepare) {
  int channel[2];
  if (pipe(channel) != 0) return -2;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    killAtStep = step;
    platform::SetFileStepHook(CountStepAndKill);
    prepare();
    const int taken = stepsTaken.load();
    _exit(write(channel[1], &taken, sizeof taken) == sizeof taken ? 0 : 1);
  }
  close(channel[1]);
  int taken = -1;
  if (read(channel[0], &taken, sizeof taken) != sizeof taken) taken = -1;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? -1 : taken;
}

std::vector<std::string> Addresses(int count, const std::string& prefix = "http://p/") {
  std::vector<std::string> addresses;
  for (int i = 1; i <= count; ++i) addresses.push_back(prefix + std::to_string(i) + ".jpg");
  return addresses;
}

// Every file's bytes under `folder` but the record's, sorted.
std::vector<std::string> PhotoContents(const std::string& folder) {
  std::vector<std::string> contents;
  for (const auto& [name, bytes] : FolderContents(folder)) {
    if (name != ".vantoro-album.json") contents.push_back(bytes);
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

// The state a click must leave: each number holds the photo of its address
// or is fetched, only photos no folder holds are fetched, nothing is lost.
void ExpectWholeFolder(const std::string& folder, const std::vector<std::string>& page,
                       const std::set<std::string>& held, const AlbumUpdate& update) {
  std::vector<int> fresh;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (!held.contains(page[i])) fresh.push_back(static_cast<int>(i) + 1);
  }
  EXPECT_EQ(update.fetch, fresh) << "fetched: exactly the photos no folder has";
  for (int n = 1; n <= static_cast<int>(page.size()); ++n) {
    SCOPED_TRACE(n);
    const bool isFresh = std::find(fresh.begin(), fresh.end(), n) != fresh.end();
    EXPECT_EQ(
        ReadBytes(PhotoFile(folder, n)),
        isFresh ? "<missing>" : PhotoBytes(page[static_cast<std::size_t>(n - 1)], kPhotoSize));
  }
  EXPECT_EQ(HiddenLeftovers(folder), std::vector<std::string>{});
  EXPECT_TRUE(update.notes.empty());
  const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->photos.size(), page.size() - fresh.size());
}

TEST(RecordKillTest, AReorderOfEqualSizePhotosKilledAtAnyStepIsFinishedByTheNextClick) {
  const AlbumRecord album{"https://yoomap.example/album/8", "album", "24", {}};
  const std::vector<std::string> before = Addresses(24);
  // Reversed, with two photos no longer listed and two new in their places.
  std::vector<std::string> page(before.rbegin(), before.rend());
  page[3] = "http://p/new-1.jpg";
  page[10] = "http://p/new-2.jpg";
  const std::set<std::string> held(before.begin(), before.end());
  const auto prepare = [&](const std::string& root, const std::string& folder) {
    return PrepareAlbumUpdate(root, folder, album, page);
  };

  TempFolder counting;
  MakeAlbumFolder(counting.Path() + "/album", album, before, {}, kPhotoSize);
  const int steps =
      PrepareInChild(0, [&] { prepare(counting.Path(), counting.Path() + "/album"); });
  ASSERT_GT(steps, 40) << "two moves aside, two renames for each of the 22 others, the files";

  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step) + " of " + std::to_string(steps));
    TempFolder root;
    const std::string folder = root.Path() + "/album";
    MakeAlbumFolder(folder, album, before, {}, kPhotoSize);
    const std::vector<std::string> originals = PhotoContents(folder);
    ASSERT_EQ(PrepareInChild(step, [&] { prepare(root.Path(), folder); }), -1);

    platform::RemoveLeftoverTemporaryFiles(folder);  // as each job does first
    const AlbumUpdate update = prepare(root.Path(), folder);

    ExpectWholeFolder(folder, page, held, update);
    EXPECT_EQ(PhotoContents(folder), originals) << "every photo still there, none twice";
  }
}

TEST(RecordKillTest, ATakeoverKilledAtAnyStepIsTakenUpByTheNextClick) {
  const AlbumRecord older{"https://yoomap.example/album/9", "grown", "24", {}};
  const std::vector<std::string> olderPage = Addresses(24);
  // Grown by two: one in front, one in the middle.
  std::vector<std::string> page = olderPage;
  page.insert(page.begin(), "http://p/new-1.jpg");
  page.insert(page.begin() + 12, "http://p/new-2.jpg");
  const AlbumRecord album{older.pageAddress, older.albumName, "26", {}};
  const std::set<std::string> held(olderPage.begin(), olderPage.end());
  // Another file system is what the copy stands for: no clone, no link.
  for (const bool byCopy : {false, true}) {
    SCOPED_TRACE(byCopy ? "copied, as between file systems" : "on one file system");
    platform::SetTakeOverByCopy(byCopy);
    TempFolder root;
    const std::string olderFolder = root.Path() + "/grown_24";
    MakeAlbumFolder(olderFolder, older, olderPage, {}, kPhotoSize);
    const auto olderContents = FolderContents(olderFolder);
    const auto olderTimes = FolderTimes(olderFolder);
    const std::string folder = root.Path() + "/grown_26";
    const auto prepare = [&] {
      platform::RemoveLeftoverTemporaryFiles(folder);  // as each job does first
      return PrepareAlbumUpdate(root.Path(), folder, album, page);
    };

    fs::create_directories(folder);
    const int steps = PrepareInChild(0, [&] { prepare(); });
    ASSERT_GT(steps, 24) << "at least a step for each photo";
    // The photos are taken side by side: a few more steps than the first
    // run's may come, the last ones after every photo.
    for (int step = 1; step <= steps + 4; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step) + " of " + std::to_string(steps));
      fs::remove_all(folder);
      fs::create_directories(folder);
      const bool killed = PrepareInChild(step, [&] { prepare(); }) == -1;

      const AlbumUpdate update = prepare();

      ExpectWholeFolder(folder, page, held, update);
      // A job that ended left a folder of its own: nothing more to take.
      EXPECT_EQ(update.taken, killed ? 24 : -1);
      EXPECT_EQ(FolderContents(olderFolder), olderContents) << "the older folder is untouched";
      EXPECT_EQ(FolderTimes(olderFolder), olderTimes);
    }
  }
  platform::SetTakeOverByCopy(false);
}

}  // namespace
