// The album job with "自动滚动到底部" ticked, on growing pages in the real
// browser view: it scrolls only an incomplete album, keeps scrolling while
// the page adds photos, however long that takes, and stops at the count, the
// idle wait, an unticked box or a navigation.
#include <glib.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/album/AlbumRecord.h"
#include "app/page/AutoScroll.h"
#include "app/window/JobWindow.h"
#include "app/window/MainForm.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/support/AlbumSite.h"
#include "tests/support/AlbumTestMain.h"
#include "tests/support/EventWait.h"

// The fixture's AlbumPage() writes a page's markup under the name of the
// read's struct, which this file uses too (as `struct AlbumPage`).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "tests/support/AlbumJobFixture.h"
#pragma GCC diagnostic pop

namespace {

std::string Status(const std::string& message) { return "状态："_gbk + message + ";"; }

std::string Scrolling(int found, const std::string& count) {
  return Status("正在滚动页面,已找到"_gbk + std::to_string(found) + "/" + count + "张"_gbk);
}

const std::string kReading = "正在读取页面"_gbk;
const std::string kIncomplete = "好像解析的照片数量不够完整,请把滚动条拉到最下方再解析相册"_gbk;

std::string Numbers(int stated, int listed) {
  return "相册写明"_gbk + std::to_string(stated) + "张,页面只列出"_gbk + std::to_string(listed) +
         "张"_gbk;
}

// The count box of a page not at its end, and the status after it.
std::string NotAtEndBox(int stated, int listed) {
  return kIncomplete + "\n" + Numbers(stated, listed) + "\n" +
         "勾选自动滚动到底部后点击解析相册,可自动滚动到页面末尾"_gbk;
}
std::string NotAtEndStatus(int stated, int listed) {
  return Status(kIncomplete + " " + Numbers(stated, listed));
}

// The count box of a page at its end.
std::string AtEndBox(int stated, int listed) {
  return Numbers(stated, listed) + "\n" + "页面已经到底,其余照片可能已被删除或设为私密"_gbk + "\n" +
         "可以保存页面列出的"_gbk + std::to_string(listed) + "张照片"_gbk;
}

std::string PageTitle() {
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(BrowserView.Widget()));
  return title ? title : "";
}

double SecondsSince(gint64 start) { return double(g_get_monotonic_time() - start) / 1e6; }

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }

private:
  const char* name_;
};

class AlbumScrollTest : public AlbumWindowTest {
protected:
  void SetUp() override {
    AutoDownloadCheck.SetCheckState(1);
    OpenFolderCheck.SetCheckState(0);
    AutoScrollCheck.SetCheckState(1);
  }
  void TearDown() override {
    for (const std::string& folder : madeFolders) std::filesystem::remove_all(folder);
  }

  // Serves a growing album page named after `id` and opens it; returns the
  // UTF-8 path of the folder the job would make for it.
  std::string ShowAlbum(const std::string& id, const std::string& count, const Growth& growth) {
    site->AddPage("/album/" + id, GrowingAlbumPage(*site, "滚动"_gbk + id, count, id, growth),
                  "gbk");
    EXPECT_TRUE(OpenPage(site->Address("/album/" + id)));
    // The engine can report the title a little after the load has finished.
    EXPECT_TRUE(WaitFor([] { return !PageTitle().empty(); }));
    madeFolders.push_back(AlbumRootEntry("滚动"_gbk + id + "_共"_gbk + count + "张"_gbk));
    return madeFolders.back();
  }

  static void ExpectPhotosSaved(const std::string& folder, const std::string& album, int count) {
    const std::vector<std::string> paths = PhotoPaths(album, count);
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) names.push_back(std::to_string(n) + ".jpg");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(PhotoFolderNames(folder), names);
    for (int n = 1; n <= count; ++n) {
      EXPECT_TRUE(FileBytes(folder + "/" + std::to_string(n) + ".jpg") ==
                  AlbumSite::PhotoBytes(paths[n - 1]))
          << paths[n - 1];
    }
  }

  // The texts of the scrolling progress among the status texts.
  static std::vector<std::string> ScrollingTexts(const std::vector<std::string>& texts) {
    std::vector<std::string> scrolling;
    const std::string start = "状态：正在滚动页面"_gbk;
    for (const std::string& text : texts) {
      if (text.starts_with(start)) scrolling.push_back(text);
    }
    return scrolling;
  }

  std::vector<std::string> madeFolders;
};

TEST_F(AlbumScrollTest, UntickedOrCompleteTheAlbumIsNotScrolledAndTheJobIsTodays) {
  struct Case {
    std::string name;
    bool ticked;
    int first;  // of 20
    bool downloads;
  };
  const Case cases[] = {
      {"unticked, incomplete", false, 8, false},
      {"ticked, every photo listed", true, 20, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "still-" + std::to_string(++number);
    AutoScrollCheck.SetCheckState(c.ticked ? 1 : 0);
    const std::string folder = ShowAlbum(id, "20", {.listed = 20, .first = c.first});
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");
    ASSERT_TRUE(ClickAndWait());
    EXPECT_EQ(PageTitle(), "start") << "no scroll event";
    EXPECT_TRUE(ScrollingTexts(status.Texts()).empty());
    if (c.downloads) {
      EXPECT_TRUE(boxes.Seen().empty());
      ExpectPhotosSaved(folder, id, 20);
    } else {
      ASSERT_EQ(boxes.Seen().size(), 1U);
      EXPECT_EQ(boxes.Seen()[0].text, NotAtEndBox(20, c.first)) << "the view at the page's top";
      EXPECT_EQ(status.Texts(),
                (std::vector<std::string>{Status(kReading), NotAtEndStatus(20, c.first)}));
      EXPECT_FALSE(std::filesystem::exists(folder));
    }
  }
}

TEST_F(AlbumScrollTest, ScrollsAGrowingAlbumToItsEndShowingTheCountAndSavesEveryPhoto) {
  struct Case {
    std::string name;
    Growth growth;
  };
  // A page that grows at each scroll lists more than the others, so that its
  // growth spans several counts.
  const Case cases[] = {
      {"scroll events", {.listed = 120, .first = 8, .perBatch = 4}},
      {"an intersection observer", {.listed = 120, .first = 8, .perBatch = 4, .observer = true}},
      {"a batch 1.5 s after each arrival",
       {.listed = 14, .first = 8, .perBatch = 3, .delayMs = 1500}},
      {"a page that shrinks while each batch loads",
       {.listed = 40, .first = 8, .perBatch = 4, .delayMs = 150, .flip = true}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "grow-" + std::to_string(++number);
    const std::string count = std::to_string(c.growth.listed);
    const std::string folder = ShowAlbum(id, count, c.growth);
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/" + id + "/");
    ASSERT_TRUE(ClickAndWait());
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectPhotosSaved(folder, id, c.growth.listed);
    // The count shows as it grows, from the first read's count to the last;
    // a round may see more than one batch arrive.
    const std::vector<std::string> scrolling = ScrollingTexts(status.Texts());
    ASSERT_GE(scrolling.size(), 3U) << "it showed the growth on the way";
    EXPECT_EQ(scrolling.front(), Scrolling(c.growth.first, count));
    EXPECT_EQ(scrolling.back(), Scrolling(c.growth.listed, count));
    std::vector<std::string> possible;
    for (int found = c.growth.first; found < c.growth.listed; found += c.growth.perBatch)
      possible.push_back(Scrolling(found, count));
    possible.push_back(Scrolling(c.growth.listed, count));
    EXPECT_TRUE(std::includes(possible.begin(), possible.end(), scrolling.begin(), scrolling.end(),
                              [&possible](const std::string& a, const std::string& b) {
                                return std::find(possible.begin(), possible.end(), a) <
                                       std::find(possible.begin(), possible.end(), b);
                              }))
        << "counts in growing order, each one a batch's end";
    for (const StatusRecorder::Entry& entry : status.Entries()) {
      if (entry.text.find("正在滚动"_gbk) != std::string::npos) {
        EXPECT_EQ(entry.photosRequested, 0) << "downloads only after the scrolling";
      }
    }
    ASSERT_FALSE(status.Texts().empty());
    // 完成后打开目录 unticked: the end says where the folder is.
    EXPECT_EQ(status.Texts().back(),
              Status("“滚动"_gbk + id + "”下载完成 相册目录: "_gbk + platform::Utf8ToGbk(folder)));
  }
}

// Stopped growing, the page is at its end: the box offers to save what it
// lists (OK here saves nothing).
TEST_F(AlbumScrollTest, APageThatStopsGrowingEndsWithTheCountMessageAfterTheIdleWait) {
  const ScopedVariable shorter("VANTORO_SCROLL_IDLE_MS", "2000");
  // 12 of the stated 20 within a second, then nothing.
  const std::string folder = ShowAlbum("stop", "20", {.listed = 12, .first = 4, .delayMs = 300});
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/");
  const gint64 start = g_get_monotonic_time();
  ASSERT_TRUE(ClickAndWait());
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 4.5);
  ASSERT_EQ(boxes.Seen().size(), 1U);
  EXPECT_EQ(boxes.Seen()[0].text, AtEndBox(20, 12));
  EXPECT_EQ(boxes.Seen()[0].secondButton, "保存12张"_gbk);
  EXPECT_EQ(
      ScrollingTexts(status.Texts()),
      (std::vector<std::string>{Scrolling(4, "20"), Scrolling(8, "20"), Scrolling(12, "20")}));
  EXPECT_EQ(status.Texts().back(), Status(Numbers(20, 12) + ",没有保存照片"_gbk));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A big album takes the page longer to list than any fixed time would allow:
// scrolling goes on while the page grows toward its count, over many idle
// waits and past a time limit, were one read from VANTORO_SCROLL_LIMIT_MS.
TEST_F(AlbumScrollTest, APageStillGrowingIsScrolledToItsCountHoweverLongThatTakes) {
  const ScopedVariable idle("VANTORO_SCROLL_IDLE_MS", "1000");
  const ScopedVariable limit("VANTORO_SCROLL_LIMIT_MS", "2000");
  // A photo at a time, each 150 ms after the page reached its end.
  const std::string folder =
      ShowAlbum("long", "40", {.listed = 40, .first = 4, .perBatch = 1, .delayMs = 150});
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/long/");
  const gint64 start = g_get_monotonic_time();
  ASSERT_TRUE(ClickAndWait());
  EXPECT_GE(SecondsSince(start), 36 * 0.15) << "36 batches, each after its delay";
  EXPECT_TRUE(boxes.Seen().empty());
  ExpectPhotosSaved(folder, "long", 40);
  EXPECT_EQ(ScrollingTexts(status.Texts()).back(), Scrolling(40, "40"));
  EXPECT_EQ(status.Texts().back(),
            Status("“滚动long”下载完成 相册目录: "_gbk + platform::Utf8ToGbk(folder)));
}

// How the scrolling ended, as the click's checks can ask it: only a page
// that stopped growing while scrolled to its end says it reached that end.
TEST_F(AlbumScrollTest, TheScrollingSaysWhetherItEndedAtThePagesEnd) {
  const ScopedVariable idle("VANTORO_SCROLL_IDLE_MS", "1000");
  struct Case {
    std::string name;
    Growth growth;
    std::function<void()> stop;  // done once the scrolling has shown its first count
    bool atPageEnd;
    bool stopFirst = false;  // the stop comes before the scrolling starts
  };
  const Case cases[] = {
      {"the count reached", {.listed = 20, .first = 4, .delayMs = 50}, nullptr, false},
      {"the page stopped growing", {.listed = 12, .first = 4, .delayMs = 50}, nullptr, true},
      {"unticked",
       {.listed = 20, .first = 4, .delayMs = 400},
       [] { AutoScrollCheck.SetCheckState(0); },
       false},
      {"navigated",
       {.listed = 20, .first = 4, .delayMs = 400},
       [] { BrowserView.Navigate(site->Address("/held")); },
       false},
      {"unticked before the first scroll",
       {.listed = 20, .first = 4, .delayMs = 400},
       [] { AutoScrollCheck.SetCheckState(0); },
       false,
       true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoScrollCheck.SetCheckState(1);
    site->Hold("/held");
    ShowAlbum("ending-" + std::to_string(++number), "20", c.growth);
    PageHost& host = TheProgramJobs().window;
    std::optional<struct AlbumPage> first;
    platform::PendingCall read =
        ReadAlbumPage(host, [&first](struct AlbumPage page) { first = std::move(page); });
    ASSERT_TRUE(WaitFor([&] { return first.has_value(); }));
    ASSERT_TRUE(AutoScroll::Wanted(host, *first));
    if (c.stopFirst) c.stop();
    std::vector<std::string> shown;
    std::optional<struct AlbumPage> last;
    AutoScroll scroll(
        host, std::move(*first), [&shown](std::string_view text) { shown.emplace_back(text); },
        [&last](struct AlbumPage page) { last = std::move(page); });
    EXPECT_FALSE(scroll.EndedAtPageEnd()) << "while it runs";
    if (c.stop && !c.stopFirst) c.stop();
    ASSERT_TRUE(WaitFor([&] { return last.has_value(); }));
    EXPECT_EQ(scroll.EndedAtPageEnd(), c.atPageEnd);
    EXPECT_EQ(last->Found(), c.stop ? 4 : c.growth.listed);
    site->Release("/held");
  }
}

// A page that lists 12 of the 20 it states, whole: at its end, shown by
// the view or found by the scroll, the box offers to save the 12.
TEST_F(AlbumScrollTest, AtThePagesEndTheSecondButtonSavesThePhotosListed) {
  const ScopedVariable shorter("VANTORO_SCROLL_IDLE_MS", "1500");
  struct Case {
    std::string name;
    bool ticked;
    bool scrolledByHand;
  };
  const Case cases[] = {
      {"the view scrolled to the page's end by hand", false, true},
      {"scrolled by itself until the page stopped growing", true, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "listed-" + std::to_string(++number);
    AutoScrollCheck.SetCheckState(c.ticked ? 1 : 0);
    const std::string folder = ShowAlbum(id, "20", {.listed = 12, .first = c.ticked ? 4 : 12});
    if (c.scrolledByHand) {
      BrowserView.ScrollToEnd();
      ASSERT_TRUE(WaitFor([] { return PageTitle().starts_with("scrolls"); }));
    }
    MessageBoxAnswerer boxes(MessageBoxAnswerer::Answer::SecondButton);
    StatusRecorder status(*site, "/p/" + id + "/");
    ASSERT_TRUE(ClickAndWait());
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, AtEndBox(20, 12));
    ExpectPhotosSaved(folder, id, 12);
    const std::optional<AlbumRecord> record = ReadAlbumRecord(platform::Utf8ToGbk(folder));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->countText, "20");
    EXPECT_EQ(record->listed, 12);
    ASSERT_FALSE(status.Texts().empty());
    EXPECT_EQ(status.Texts().back(),
              Status("“滚动"_gbk + id + "”页面只列出12张,已全部保存 相册目录: "_gbk +
                     platform::Utf8ToGbk(folder)));
  }
}

TEST_F(AlbumScrollTest, ClicksDuringTheScrollingAreAbsorbedAndTheJobEndsSoonAfterItsLastPhoto) {
  OpenFolderCheck.SetCheckState(1);
  const std::size_t calls = TheFileManager().Calls().size();
  const std::string folder =
      ShowAlbum("clicks", "60", {.listed = 60, .first = 8, .perBatch = 4, .delayMs = 50});
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/clicks/");
  ParseButton.Click();
  ASSERT_TRUE(
      WaitFor([] { return StatusBar.StatusText().find("正在滚动"_gbk) != std::string::npos; }));
  for (int click = 0; click < 20; ++click) {
    const std::size_t shown = status.Texts().size();
    ParseButton.Click();
    // Each click is answered at once with where the scrolling stands.
    ASSERT_GT(status.Texts().size(), shown) << "click " << click;
    EXPECT_NE(status.Texts().back().find("正在滚动"_gbk), std::string::npos);
    LetEventsRun(25);
  }
  ASSERT_TRUE(WaitFor(AlbumJobsIdle, 60000));
  const gint64 idleAt = g_get_monotonic_time();
  ExpectPhotosSaved(folder, "clicks", 60);
  const std::vector<std::int64_t> lastArrival = site->Arrivals("/p/clicks/60.jpg");
  ASSERT_EQ(lastArrival.size(), 1U) << "every photo once";
  EXPECT_LE(idleAt / 1000 - lastArrival[0], 10000) << "ended within 10 s of its last photo";
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(status.Texts().back(), Status("“滚动clicks”下载完成"_gbk));
  EXPECT_EQ(TheFileManager().Calls().size(), calls + 1) << "the folder shown once";
}

// A page that stops being scrolled: by the box unticked, or by the browser
// starting to load another page (held back, so the album stays shown).
TEST_F(AlbumScrollTest, UntickingOrNavigatingStopsTheScrollingAndTheJobReadsThePageAsItIs) {
  const ScopedVariable longWait("VANTORO_SCROLL_IDLE_MS", "20000");
  struct Case {
    std::string name;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"unticked", [] { AutoScrollCheck.SetCheckState(0); }},
      {"navigated", [] { BrowserView.Navigate(site->Address("/held")); }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "interrupt-" + std::to_string(++number);
    AutoScrollCheck.SetCheckState(1);
    site->Hold("/held");
    const std::string folder =
        ShowAlbum(id, "60", {.listed = 60, .first = 4, .perBatch = 2, .delayMs = 100});
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");
    gint64 stoppedAt = 0;
    std::string titleAtStop;
    WhenReady(
        [&] {
          return !status.Texts().empty() &&
                 status.Texts().back().find("/60") != std::string::npos &&
                 status.Texts().size() >= 4;
        },
        [&] {
          stoppedAt = g_get_monotonic_time();
          titleAtStop = PageTitle();
          c.stop();
        });
    ASSERT_TRUE(ClickAndWait());
    ASSERT_NE(stoppedAt, 0);
    EXPECT_LT(SecondsSince(stoppedAt), 1.0) << "the job went on at once";
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_TRUE(
        boxes.Seen()[0].text.starts_with(kIncomplete + "\n" + "相册写明60张,页面只列出"_gbk))
        << "the album page as it was, not at its end";
    EXPECT_EQ(boxes.Seen()[0].secondButton, "");
    // The click's answer, the scrolling, then the message.
    const std::vector<std::string> scrolling = ScrollingTexts(status.Texts());
    EXPECT_EQ(scrolling.size() + 2, status.Texts().size()) << "nothing scrolled after the stop";
    EXPECT_FALSE(std::filesystem::exists(folder));
    site->Release("/held");
  }
}

// A page can carry text that looks like the list to a count in the engine's
// own serialisation but not to the job: a template in a script, whose
// content the view hands over unchanged. The job's count decides.
TEST_F(AlbumScrollTest, ACountInThePageThatTheJobDoesNotShareIsCheckedAndTheScrollingGoesOn) {
  std::string decoy = "<script type=\"text/template\"><div id=\"photo-list\">";
  for (int n = 1; n <= 20; ++n) decoy += "<a>{\"url\":\"x" + std::to_string(n) + "\",\"n\":0}</a>";
  decoy += "</a></span></div></div></div></script>";
  site->AddPage("/album/decoy",
                GrowingAlbumPage(*site, "滚动decoy"_gbk, "20", "decoy",
                                 {.listed = 20, .first = 8, .perBatch = 4}, decoy),
                "gbk");
  ASSERT_TRUE(OpenPage(site->Address("/album/decoy")));
  madeFolders.push_back(AlbumRootEntry("滚动decoy_共20张"_gbk));
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/decoy/");
  ASSERT_TRUE(ClickAndWait());
  EXPECT_TRUE(boxes.Seen().empty());
  ExpectPhotosSaved(madeFolders.back(), "decoy", 20);
  // The decoy's 20 never shows before the list itself has grown to 20.
  const std::vector<std::string> scrolling = ScrollingTexts(status.Texts());
  ASSERT_GE(scrolling.size(), 2U);
  EXPECT_EQ(scrolling.front(), Scrolling(8, "20"));
  EXPECT_EQ(scrolling.back(), Scrolling(20, "20"));
  EXPECT_EQ(std::count(scrolling.begin(), scrolling.end(), Scrolling(20, "20")), 1);
}

}  // namespace
