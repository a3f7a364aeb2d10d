// Closing the window while a pass runs: the pass stops at once, leaves no
// partial photo and touches nothing more. Closing ends the program's event
// loop for good, so ctest runs each case in a process of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "platform/Events.h"
#include "platform/GbkLiteral.h"
#include "tests/album/AlbumPassFixture.h"
#include "tests/album/AlbumSite.h"
#include "tests/album/AlbumTestMain.h"

namespace {

// Closes the main window as its close button does.
void CloseMainWindow() { gtk_window_close(GTK_WINDOW(MainForm.Widget())); }

// Looks through GTK's list of top-level windows for a message dialog that is mapped, since one
// that exists but is hidden does not count. Only the list is freed; the windows in it are not
// owned here.
bool MessageBoxShown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* item = windows; item; item = item->next) {
    shown = shown ||
            (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)));
  }
  g_list_free(windows);
  return shown;
}

class AlbumCloseTest : public testing::Test {
protected:
  void SetUp() override {
    CreateMainForm();
    // The baseline for the later comparisons: an equal count after the close means that the pass
    // made no file manager call.
    callsBefore = TheFileManager().Calls().size();
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    ReleaseMainForm();
  }

  // Opens an album of `count` photos named after the test and runs the pass,
  // closing the window once `when` holds, or at the pass's first event
  // when there is no `when`.
  void RunPassOnAlbum(int count, std::function<bool()> when) {
    // The running test's name is the album id. Tests that set an answer beforehand must spell
    // their own name in PhotoPaths, or the answer lands on a path this album does not use.
    const std::string id = testing::UnitTest::GetInstance()->current_test_info()->name();
    photos = PhotoPaths(id, count);
    site.AddPage("/album/" + id, AlbumPage(site, "关闭"_gbk + id, std::to_string(count), photos),
                 "gbk");
    ASSERT_TRUE(OpenPage(site.Address("/album/" + id)));
    // With 3 photos the name is 关闭, the test's name, then _共3张.
    folder = ProgramFolderEntry("关闭"_gbk + id + "_共"_gbk + std::to_string(count) + "张"_gbk);
    if (when) {
      WhenReady(std::move(when), CloseMainWindow);
    } else {
      // Queued before the click, so it runs when the pass first lets the event loop turn;
      // G_SOURCE_REMOVE makes it fire once.
      g_idle_add(
          [](gpointer) {
            CloseMainWindow();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    }
    // The pass runs inside this call, so the checks below see the state after it has ended.
    ParseButton.Click();
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_FALSE(MainForm.Exists());
  }

  // Counts the recorded paths that begin with /p/, without dropping duplicates.
  int PhotosRequested() const {
    int requested = 0;
    for (const std::string& path : site.RequestedPaths())
      requested += path.starts_with("/p/") ? 1 : 0;
    return requested;
  }

  AlbumSite site;
  std::vector<std::string> photos;
  std::string folder;
  std::size_t callsBefore = 0;
};

TEST_F(AlbumCloseTest, ClosedWhileAPhotoHangsTheInFlightPhotoLeavesNoFile) {
  // Index 1 is the second photo, so the first is saved as 1.jpg before the pass gets stuck.
  site.SetAnswer(PhotoPaths("ClosedWhileAPhotoHangsTheInFlightPhotoLeavesNoFile", 3)[1],
                 AlbumSite::Answer::Hang);
  // The second request shows that the hanging photo is in flight. The count must still be 2
  // afterwards, which proves that the third was never asked for.
  RunPassOnAlbum(3, [this] { return PhotosRequested() == 2; });
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"1.jpg"});
  EXPECT_EQ(PhotosRequested(), 2);
  EXPECT_EQ(TheFileManager().Calls().size(), callsBefore);
}

TEST_F(AlbumCloseTest, ClosedWhileTheFailureBoxIsOpenTheFolderIsNotShown) {
  // Only the first photo fails. The second is still saved as 2.jpg, and the close comes once the
  // failure box is on screen.
  site.SetAnswer(PhotoPaths("ClosedWhileTheFailureBoxIsOpenTheFolderIsNotShown", 2)[0],
                 AlbumSite::Answer::NotFound);
  RunPassOnAlbum(2, MessageBoxShown);
  EXPECT_FALSE(MessageBoxShown());
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"2.jpg"});
  EXPECT_EQ(TheFileManager().Calls().size(), callsBefore);
}

TEST_F(AlbumCloseTest, ClosedWhileThePageIsReadNothingIsMadeOrFetched) {
  // Without a condition the close comes at the first event, before a folder is made or a photo
  // requested.
  RunPassOnAlbum(2, nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(PhotosRequested(), 0);
  EXPECT_FALSE(MessageBoxShown());
}

TEST_F(AlbumCloseTest, ClosedWhileTheAlbumScrollsThePassEndsAtOnce) {
  const std::string id = "ClosedWhileTheAlbumScrollsThePassEndsAtOnce";
  AutoScrollCheck.SetCheckState(1);
  site.AddPage("/album/" + id,
               GrowingAlbumPage(site, "关闭"_gbk + id, "40", id,
                                {.listed = 40, .first = 4, .perBatch = 2, .delayMs = 200}),
               "gbk");
  ASSERT_TRUE(OpenPage(site.Address("/album/" + id)));
  folder = ProgramFolderEntry("关闭"_gbk + id + "_共40张"_gbk);
  // Zero means the close never happened. The ASSERT_NE below catches that before the time
  // difference is taken, which would otherwise be meaningless.
  gint64 closedAt = 0;
  // The close waits until the status bar shows a count out of 40, so it falls in the middle of the
  // pass and not before it.
  WhenReady([] { return StatusBar.StatusText().find("/40"_gbk) != std::string::npos; },
            [&closedAt] {
              closedAt = g_get_monotonic_time();
              CloseMainWindow();
            });
  ParseButton.Click();
  ASSERT_NE(closedAt, 0);
  // The monotonic clock counts microseconds, so the limit is 0.3 s.
  EXPECT_LT(g_get_monotonic_time() - closedAt, 300000) << "the pass ended at once";
  EXPECT_TRUE(platform::QuitRequested());
  EXPECT_FALSE(MainForm.Exists());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(PhotosRequested(), 0);
  EXPECT_FALSE(MessageBoxShown());
}

TEST_F(AlbumCloseTest, ClosedDuringARetryWaitThePassEndsAtOnce) {
  const std::string photo = PhotoPaths("ClosedDuringARetryWaitThePassEndsAtOnce", 2)[0];
  site.SetAnswer(photo, AlbumSite::Answer::Unavailable);  // Retry-After: 2 s, not scaled here
  // Kept in milliseconds, the unit in which the arrival times are compared.
  std::int64_t closedAtMs = 0;
  RunPassOnAlbum(2, [&] {
    // Holds from 200 ms after the first request: one that arrived at 5000 allows the close from
    // 5200 on, early in a 2 s wait that would last until about 7000.
    if (site.Arrivals(photo).empty() ||
        g_get_monotonic_time() / 1000 < site.Arrivals(photo)[0] + 200)
      return false;
    closedAtMs = g_get_monotonic_time() / 1000;
    return true;
  });
  // Sitting out the wait would take about 1.8 s more after the close, well over this limit of 1 s.
  EXPECT_LT(g_get_monotonic_time() / 1000 - closedAtMs, 1000) << "the 2 s wait was cut short";
  // A single arrival shows that the retry was never sent, and the total of 1 below that the pass
  // did not move on to the second photo.
  EXPECT_EQ(site.Arrivals(photo).size(), 1U);
  EXPECT_EQ(PhotosRequested(), 1);
  EXPECT_TRUE(FolderNames(folder).empty());
  EXPECT_EQ(TheFileManager().Calls().size(), callsBefore);
}

}  // namespace
