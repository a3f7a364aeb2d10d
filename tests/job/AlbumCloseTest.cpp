// Closing the window while a job runs, at each kind of step: the program's
// main loop returns at once, no photo is left partial, no temporary file
// stays and nothing more is fetched, shown or asked for. Each case runs the
// program's one main loop, which a close ends, so ctest runs each case in a
// process of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/MainForm.h"
#include "platform/GbkLiteral.h"
#include "platform/MainLoop.h"
#include "tests/support/AlbumJobFixture.h"
#include "tests/support/AlbumSite.h"
#include "tests/support/AlbumTestMain.h"

namespace {

// Closes the main window as its close button does.
void CloseMainWindow() { gtk_window_close(GTK_WINDOW(MainForm.Widget())); }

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

// The names in a folder that begin with a dot: the temporary files.
std::vector<std::string> HiddenNames(const std::string& folder) {
  std::vector<std::string> names = PhotoFolderNames(folder);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with('.'); });
  return names;
}

// The other names: the photo files.
std::vector<std::string> PhotoNames(const std::string& folder) {
  std::vector<std::string> names = PhotoFolderNames(folder);
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  return names;
}

class AlbumCloseTest : public testing::Test {
protected:
  void SetUp() override {
    CreateMainForm();
    callsBefore = TheFileManager().Calls().size();
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    ReleaseMainForm();
  }

  // Opens an album of `count` photos named after the test, clicks
  // "解析相册" and runs the program's main loop, closing the window once
  // `when` holds, or at the loop's first turn when there is no `when`.
  void RunJobOnAlbum(int count, std::function<bool()> when) {
    const std::string id = testing::UnitTest::GetInstance()->current_test_info()->name();
    photos = PhotoPaths(id, count);
    site.AddPage("/album/" + id, AlbumPage(site, "关闭"_gbk + id, std::to_string(count), photos),
                 "gbk");
    ASSERT_TRUE(OpenPage(site.Address("/album/" + id)));
    folder = AlbumRootEntry("关闭"_gbk + id + "_共"_gbk + std::to_string(count) + "张"_gbk);
    ParseButton.Click();
    RunUntilClosed(std::move(when));
  }

  // Runs the main loop as the program does, closing the window once `when`
  // holds; the loop must return within 2 s of the close, with every job gone.
  void RunUntilClosed(std::function<bool()> when) {
    WhenReady(
        when ? std::move(when) : [] { return true; },
        [this] {
          closedAt = g_get_monotonic_time();
          CloseMainWindow();
        });
    platform::RunMainLoop();
    ASSERT_NE(closedAt, 0);
    EXPECT_LT(g_get_monotonic_time() - closedAt, 2000000) << "the loop returned within 2 s";
    EXPECT_FALSE(MainForm.Exists());
    EXPECT_TRUE(AlbumJobsIdle());
    // Nothing that was under way comes back later.
    const int requested = PhotosRequested();
    LetEventsRun(500);
    EXPECT_EQ(PhotosRequested(), requested);
    EXPECT_FALSE(MessageBoxShown());
    EXPECT_EQ(TheFileManager().Calls().size(), callsBefore);
  }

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
  gint64 closedAt = 0;
};

TEST_F(AlbumCloseTest, ClosedWhileAPhotoHangsTheInFlightPhotoLeavesNoFile) {
  site.SetAnswer(PhotoPaths("ClosedWhileAPhotoHangsTheInFlightPhotoLeavesNoFile", 3)[1],
                 AlbumSite::Answer::Hang);
  // Closed while photo 2 hangs, its temporary file waiting for a body, once
  // photos 1 and 3, fetched beside it, are saved.
  RunJobOnAlbum(3, [this] {
    return PhotoNames(folder) == std::vector<std::string>{"1.jpg", "3.jpg"} &&
           HiddenNames(folder).size() == 1;
  });
  EXPECT_EQ(PhotoFolderNames(folder), (std::vector<std::string>{"1.jpg", "3.jpg"}))
      << "and no temporary file";
  EXPECT_EQ(PhotosRequested(), 3);
}

TEST_F(AlbumCloseTest, ClosedWhileAPhotoArrivesItsTemporaryFileIsRemoved) {
  const std::string photo = PhotoPaths("ClosedWhileAPhotoArrivesItsTemporaryFileIsRemoved", 2)[0];
  site.SetAnswer(photo, AlbumSite::Answer::Endless);
  // Closed once the body has begun to fill the temporary file, and photo 2,
  // fetched beside it, is saved.
  RunJobOnAlbum(2, [this] {
    return !HiddenNames(folder).empty() && PhotoNames(folder) == std::vector<std::string>{"2.jpg"};
  });
  EXPECT_EQ(PhotoFolderNames(folder), std::vector<std::string>{"2.jpg"});
}

// The end box is the window's: it goes with it. (完成后打开目录 unticked, so
// that no folder request was made before the box came.)
TEST_F(AlbumCloseTest, ClosedWhileTheFailureBoxIsOpenTheBoxGoesWithTheWindow) {
  site.SetAnswer(PhotoPaths("ClosedWhileTheFailureBoxIsOpenTheBoxGoesWithTheWindow", 2)[0],
                 AlbumSite::Answer::NotFound);
  OpenFolderCheck.SetCheckState(0);
  RunJobOnAlbum(2, MessageBoxShown);
  EXPECT_EQ(PhotoFolderNames(folder), std::vector<std::string>{"2.jpg"});
}

TEST_F(AlbumCloseTest, ClosedWhileThePageIsReadNothingIsMadeOrFetched) {
  RunJobOnAlbum(2, nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(PhotosRequested(), 0);
}

TEST_F(AlbumCloseTest, ClosedWhileTheAlbumScrollsTheJobEndsAtOnce) {
  const std::string id = "ClosedWhileTheAlbumScrollsTheJobEndsAtOnce";
  AutoScrollCheck.SetCheckState(1);
  site.AddPage("/album/" + id,
               GrowingAlbumPage(site, "关闭"_gbk + id, "40", id,
                                {.listed = 40, .first = 4, .perBatch = 2, .delayMs = 200}),
               "gbk");
  ASSERT_TRUE(OpenPage(site.Address("/album/" + id)));
  folder = AlbumRootEntry("关闭"_gbk + id + "_共40张"_gbk);
  ParseButton.Click();
  RunUntilClosed([] { return StatusBar.StatusText().find("/40"_gbk) != std::string::npos; });
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(PhotosRequested(), 0);
}

TEST_F(AlbumCloseTest, ClosedDuringARetryWaitTheJobEndsAtOnce) {
  const std::string photo = PhotoPaths("ClosedDuringARetryWaitTheJobEndsAtOnce", 2)[0];
  site.SetAnswer(photo, AlbumSite::Answer::Unavailable);  // Retry-After: 2 s, not scaled here
  // Photo 2 started beside photo 1 and is saved; the pause holds photo 1's retry.
  RunJobOnAlbum(2, [&] {
    return !site.Arrivals(photo).empty() &&
           g_get_monotonic_time() / 1000 >= site.Arrivals(photo)[0] + 200 &&
           PhotoFolderNames(folder) == std::vector<std::string>{"2.jpg"};
  });
  EXPECT_EQ(site.Arrivals(photo).size(), 1U);
  EXPECT_EQ(PhotosRequested(), 2);
  EXPECT_EQ(PhotoFolderNames(folder), std::vector<std::string>{"2.jpg"}) << "and no temporary file";
}

TEST_F(AlbumCloseTest, ClosedWithAJobQueuedNeitherAlbumGoesOn) {
  const std::string first = "ClosedWithAJobQueuedFirst", second = "ClosedWithAJobQueuedSecond";
  const std::vector<std::string> firstPhotos = PhotoPaths(first, 2);
  site.AddPage("/album/" + first, AlbumPage(site, "关闭"_gbk + first, "2", firstPhotos), "gbk");
  site.AddPage("/album/" + second, AlbumPage(site, "关闭"_gbk + second, "2", PhotoPaths(second, 2)),
               "gbk");
  site.Hold(firstPhotos[0]);
  ASSERT_TRUE(OpenPage(site.Address("/album/" + first)));
  ParseButton.Click();
  folder = AlbumRootEntry("关闭"_gbk + first + "_共2张"_gbk);
  // The first album's photo 2 comes beside the held one.
  ASSERT_TRUE(WaitFor([&] {
    return site.IsHeld(firstPhotos[0]) && PhotoNames(folder) == std::vector<std::string>{"2.jpg"};
  }));
  ASSERT_TRUE(OpenPage(site.Address("/album/" + second)));
  ParseButton.Click();
  ASSERT_TRUE(WaitFor(
      [] { return StatusBar.StatusText().find("已加入下载队列"_gbk) != std::string::npos; }));
  const std::string secondFolder = AlbumRootEntry("关闭"_gbk + second + "_共2张"_gbk);
  RunUntilClosed(nullptr);
  site.Release(firstPhotos[0]);
  EXPECT_EQ(PhotoFolderNames(folder), std::vector<std::string>{"2.jpg"}) << "and no temporary file";
  EXPECT_FALSE(std::filesystem::exists(secondFolder))
      << "a queued job makes its folder as it starts";
  EXPECT_EQ(PhotosRequested(), 2);
}

}  // namespace
