// Clicks on "解析相册" while an album job runs: the album of the job that
// runs adds nothing, another album waits in the queue and is saved whole
// after the first, whatever step the first one is at.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/window/MainForm.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/support/AlbumJobFixture.h"
#include "tests/support/AlbumSite.h"
#include "tests/support/AlbumTestMain.h"

namespace {

std::string Status(const std::string& message) { return "状态："_gbk + message + ";"; }

std::string FileUri(const std::string& utf8Path) {
  gchar* uri = g_filename_to_uri(utf8Path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

class AlbumQueueTest : public AlbumWindowTest {
protected:
  void SetUp() override {
    AutoDownloadCheck.SetCheckState(1);
    OpenFolderCheck.SetCheckState(1);
    AutoScrollCheck.SetCheckState(0);
    site->ClearRequests();
    callsBefore = TheFileManager().Calls().size();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitFor(AlbumJobsIdle, 30000));
    for (const std::string& folder : madeFolders) std::filesystem::remove_all(folder);
  }

  // Serves an album of `count` photos at /album/<id>, named after it;
  // returns the UTF-8 path of its folder, removed after the test.
  std::string AddAlbum(const std::string& id, int count) {
    site->AddPage("/album/" + id,
                  AlbumPage(*site, "队列"_gbk + id, std::to_string(count), PhotoPaths(id, count)),
                  "gbk");
    madeFolders.push_back(
        AlbumRootEntry("队列"_gbk + id + "_共"_gbk + std::to_string(count) + "张"_gbk));
    return madeFolders.back();
  }

  // Every photo request, in order of arrival.
  std::vector<std::string> PhotoRequests() const {
    std::vector<std::string> photos;
    for (const std::string& path : site->RequestedPaths()) {
      if (path.starts_with("/p/")) photos.push_back(path);
    }
    return photos;
  }

  static void ExpectAlbumSaved(const std::string& folder, const std::string& id, int count) {
    const std::vector<std::string> paths = PhotoPaths(id, count);
    EXPECT_EQ(PhotoFolderNames(folder).size(), paths.size()) << folder;
    for (int n = 1; n <= count; ++n) {
      EXPECT_TRUE(FileBytes(folder + "/" + std::to_string(n) + ".jpg") ==
                  AlbumSite::PhotoBytes(paths[n - 1]))
          << paths[n - 1];
    }
  }

  std::size_t callsBefore = 0;
  std::vector<std::string> madeFolders;
};

TEST_F(AlbumQueueTest, ThirtyClicksOnTheAlbumThatDownloadsFetchEachPhotoOnceAndShowTheFolderOnce) {
  const std::string folder = AddAlbum("again", 4);
  const std::vector<std::string> photos = PhotoPaths("again", 4);
  ASSERT_TRUE(OpenPage(site->Address("/album/again")));
  site->Hold(photos[1]);
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/again/");
  ParseButton.Click();
  ASSERT_TRUE(WaitFor([&] { return site->IsHeld(photos[1]); }));
  // Spread out, so that some clicks find the page read and others find a
  // click still reading it.
  for (int click = 0; click < 30; ++click) {
    ParseButton.Click();
    LetEventsRun(click % 3 == 0 ? 40 : 2);
  }
  ASSERT_TRUE(WaitFor([&] { return StatusBar.StatusText() == Status("这个相册正在下载"_gbk); }));
  LetEventsRun(300);
  site->Release(photos[1]);
  ASSERT_TRUE(WaitFor(AlbumJobsIdle));

  std::vector<std::string> requested = PhotoRequests();
  std::sort(requested.begin(), requested.end());
  EXPECT_EQ(requested, photos) << "each photo once, whichever arrived first";
  ExpectAlbumSaved(folder, "again", 4);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(status.Texts().back(), Status("“队列again”下载完成"_gbk));
  EXPECT_EQ(TheFileManager().Calls().size(), callsBefore + 1) << "the folder was shown once";
}

// A second album clicked while the first one's job is at a given step.
TEST_F(AlbumQueueTest, AnotherAlbumClickedDuringAJobIsQueuedAndSavedWholeAfterIt) {
  struct Case {
    std::string name;
    // Sets the first album's photos up so that the job sits at the step.
    std::function<void(const std::vector<std::string>& photos)> arrange;
    // True once the first job is at that step.
    std::function<bool(const std::vector<std::string>& photos)> atStep;
    bool scrollSecond;  // the second album lists part of its photos and is auto-scrolled
  };
  const Case cases[] = {
      {"during a fetch", [](const auto& photos) { site->Hold(photos[1]); },
       [](const auto& photos) { return site->IsHeld(photos[1]); }, false},
      // Retry-After: 2 s, at its full length here.
      {"during a retry pause",
       [](const auto& photos) { site->SetAnswer(photos[1], AlbumSite::Answer::Unavailable, 1); },
       [](const auto& photos) { return site->Arrivals(photos[1]).size() == 1; }, false},
      {"while the second album scrolls", [](const auto& photos) { site->Hold(photos[1]); },
       [](const auto& photos) { return site->IsHeld(photos[1]); }, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoScrollCheck.SetCheckState(c.scrollSecond ? 1 : 0);
    const std::string first = "first-" + std::to_string(++number);
    const std::string second = "second-" + std::to_string(number);
    const std::string firstFolder = AddAlbum(first, 4);
    std::string secondFolder;
    if (c.scrollSecond) {
      site->AddPage("/album/" + second,
                    GrowingAlbumPage(*site, "队列"_gbk + second, "20", second,
                                     {.listed = 20, .first = 4, .perBatch = 4, .delayMs = 100}),
                    "gbk");
      madeFolders.push_back(AlbumRootEntry("队列"_gbk + second + "_共20张"_gbk));
      secondFolder = madeFolders.back();
    } else {
      secondFolder = AddAlbum(second, 3);
    }
    const std::vector<std::string> firstPhotos = PhotoPaths(first, 4);
    const std::vector<std::string> secondPhotos = PhotoPaths(second, c.scrollSecond ? 20 : 3);
    c.arrange(firstPhotos);
    site->ClearRequests();
    const std::size_t calls = TheFileManager().Calls().size();
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");

    ASSERT_TRUE(OpenPage(site->Address("/album/" + first)));
    ParseButton.Click();
    ASSERT_TRUE(WaitFor([&] { return c.atStep(firstPhotos); }));
    ASSERT_TRUE(OpenPage(site->Address("/album/" + second)));
    ParseButton.Click();
    ASSERT_TRUE(WaitFor(
        [] { return StatusBar.StatusText() == Status("已加入下载队列,前面还有1个相册"_gbk); }));
    EXPECT_FALSE(std::filesystem::exists(secondFolder)) << "made once its job starts";
    site->Release(firstPhotos[1]);
    ASSERT_TRUE(WaitFor(AlbumJobsIdle, 30000));

    ExpectAlbumSaved(firstFolder, first, 4);
    ExpectAlbumSaved(secondFolder, second, static_cast<int>(secondPhotos.size()));
    // Photos of one album arrive in any order, those of the second after
    // every one of the first.
    const std::vector<std::string> requested = PhotoRequests();
    const auto ofAlbum = [](const std::string& id) {
      return
          [prefix = "/p/" + id + "/"](const std::string& path) { return path.starts_with(prefix); };
    };
    const auto secondBegins = std::find_if(requested.begin(), requested.end(), ofAlbum(second));
    EXPECT_TRUE(std::none_of(secondBegins, requested.end(), ofAlbum(first)))
        << "the second album after the first";
    std::vector<std::string> fetched = requested;
    std::sort(fetched.begin(), fetched.end());
    fetched.erase(std::unique(fetched.begin(), fetched.end()), fetched.end());
    std::vector<std::string> every = firstPhotos;
    every.insert(every.end(), secondPhotos.begin(), secondPhotos.end());
    std::sort(every.begin(), every.end());
    EXPECT_EQ(fetched, every);
    EXPECT_TRUE(boxes.Seen().empty());
    // While the first job ran, its progress kept the status line.
    for (const StatusRecorder::Entry& entry : status.Entries()) {
      if (entry.text.find("正在滚动"_gbk) != std::string::npos) {
        ADD_FAILURE() << "a scroll's progress took the status line from the running job";
      }
    }
    EXPECT_EQ(status.Texts().back(), Status("“队列"_gbk + second + "”下载完成"_gbk));
    // Both folders in one request once the queue ran dry: one window.
    const std::vector<ShowItemsCall> shown = TheFileManager().Calls();
    ASSERT_EQ(shown.size(), calls + 1);
    EXPECT_EQ(shown[calls].uris,
              (std::vector<std::string>{FileUri(firstFolder), FileUri(secondFolder)}));
  }
}

// Reading and cutting a big page takes a while: the click says at once,
// from its own handler, that the page is being read, also while a job's
// progress owns the status line, and so does a click that arrives meanwhile.
TEST_F(AlbumQueueTest, AClickIsAnsweredAtOnceWhileAFiftyThousandPhotoPageIsRead) {
  const std::string reading = Status("正在读取页面"_gbk);
  AddAlbum("busy", 2);
  const std::vector<std::string> held = PhotoPaths("busy", 2);
  site->Hold(held[0]);
  ASSERT_TRUE(OpenPage(site->Address("/album/busy")));
  ParseButton.Click();
  EXPECT_EQ(StatusBar.StatusText(), reading);
  ASSERT_TRUE(WaitFor([&] { return site->IsHeld(held[0]); }));

  // One photo more stated than listed: the count box ends the click.
  site->AddPage("/album/huge", AlbumPage(*site, "五万张"_gbk, "50001", PhotoPaths("huge", 50000)),
                "gbk");
  ASSERT_TRUE(OpenPage(site->Address("/album/huge")));
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/");
  ParseButton.Click();
  EXPECT_EQ(StatusBar.StatusText(), reading) << "answered in the click's own handler";
  StatusBar.SetStatusText("");
  ParseButton.Click();
  EXPECT_EQ(StatusBar.StatusText(), reading) << "a click while the page is read";
  ASSERT_TRUE(WaitFor([&] { return !boxes.Seen().empty(); }, 60000));
  EXPECT_TRUE(boxes.Seen()[0].text.starts_with(
      "好像解析的照片数量不够完整,请把滚动条拉到最下方再解析相册\n相册写明50001张,页面只列出50000张"_gbk))
      << "the whole page was read";
  ASSERT_GE(status.Texts().size(), 1U);
  EXPECT_EQ(status.Texts()[0], reading);
  site->Release(held[0]);
}

TEST_F(AlbumQueueTest, AClickOnAQueuedAlbumAddsNothing) {
  const std::string runningFolder = AddAlbum("running", 2);
  const std::string queuedFolder = AddAlbum("queued", 2);
  const std::vector<std::string> held = PhotoPaths("running", 2);
  site->Hold(held[0]);
  ASSERT_TRUE(OpenPage(site->Address("/album/running")));
  ParseButton.Click();
  ASSERT_TRUE(WaitFor([&] { return site->IsHeld(held[0]); }));
  ASSERT_TRUE(OpenPage(site->Address("/album/queued")));
  ParseButton.Click();
  ASSERT_TRUE(WaitFor(
      [] { return StatusBar.StatusText() == Status("已加入下载队列,前面还有1个相册"_gbk); }));
  ParseButton.Click();
  ASSERT_TRUE(WaitFor([] { return StatusBar.StatusText() == Status("这个相册已在队列中"_gbk); }));
  site->Release(held[0]);
  ASSERT_TRUE(WaitFor(AlbumJobsIdle, 30000));
  ExpectAlbumSaved(runningFolder, "running", 2);
  ExpectAlbumSaved(queuedFolder, "queued", 2);
  EXPECT_EQ(PhotoRequests().size(), 4U);
  EXPECT_EQ(TheFileManager().Calls().size(), callsBefore + 1) << "one request for both folders";
}

// The last row of the downloads list, and a part of it: its box holds the
// title line, the bar line, the folder button, the details and the buttons.
GtkWidget* LastRow() {
  GList* rows = gtk_container_get_children(GTK_CONTAINER(DownloadsList.List()));
  GtkWidget* last = rows ? GTK_WIDGET(g_list_last(rows)->data) : nullptr;
  g_list_free(rows);
  return last;
}

GtkWidget* PartOfRow(GtkWidget* row, int index) {
  GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(row))));
  auto* part = static_cast<GtkWidget*>(g_list_nth_data(parts, static_cast<guint>(index)));
  g_list_free(parts);
  return part;
}

// The list's row of an album that ended: its folder button shows the folder
// in the file manager; where none shows it (here: the folder is gone), the
// path goes to the clipboard and the row says so.
TEST_F(AlbumQueueTest, AFolderNoFileManagerShowsHasItsPathCopied) {
  const std::string folder = AddAlbum("copied", 2);
  ASSERT_TRUE(OpenPage(site->Address("/album/copied")));
  ASSERT_TRUE(ClickAndWait());
  ASSERT_TRUE(DownloadsList.Shown()) << "a new job shows the list";
  GtkWidget* row = LastRow();
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(row)),
               platform::GbkToUtf8("队列copied,已完成,2/2"_gbk).c_str());

  const std::size_t calls = TheFileManager().Calls().size();
  std::filesystem::remove_all(folder);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "", -1);
  gtk_button_clicked(GTK_BUTTON(PartOfRow(row, 2)));
  std::string copied;
  ASSERT_TRUE(WaitFor([&] {
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    copied = text ? text : "";
    g_free(text);
    return !copied.empty();
  }));
  EXPECT_EQ(copied, folder);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(PartOfRow(row, 3))),
               platform::GbkToUtf8("没有文件管理器显示目录,路径已复制到剪贴板"_gbk).c_str());
  EXPECT_EQ(TheFileManager().Calls().size(), calls) << "a folder that is gone is not asked for";
}

}  // namespace
