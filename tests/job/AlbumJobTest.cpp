// The album job with the real window, the real browser view on pages of a
// loopback album site, real downloads and a stand-in file manager.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumRecord.h"
#include "app/job/JobReport.h"
#include "app/window/MainForm.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/support/AlbumJobFixture.h"
#include "tests/support/AlbumSite.h"
#include "tests/support/AlbumTestMain.h"

namespace {

// What the job shows, in the GBK bytes it must show them in.
// "好像没有选择相册吧? 选择一个相册再试试?"
const std::string kNoAlbum =
    "\xBA\xC3\xCF\xF1\xC3\xBB\xD3\xD0\xD1\xA1\xD4\xF1\xCF\xE0\xB2\xE1\xB0\xC9? "
    "\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xCF\xE0\xB2\xE1\xD4\xD9\xCA\xD4\xCA\xD4?";
// "好像解析的照片数量不够完整,请把滚动条拉到最下方再解析相册"
const std::string kIncomplete =
    "\xBA\xC3\xCF\xF1\xBD\xE2\xCE\xF6\xB5\xC4\xD5\xD5\xC6\xAC\xCA\xFD\xC1\xBF\xB2\xBB\xB9\xBB\xCD"
    "\xEA\xD5\xFB,"
    "\xC7\xEB\xB0\xD1\xB9\xF6\xB6\xAF\xCC\xF5\xC0\xAD\xB5\xBD\xD7\xEE\xCF\xC2\xB7\xBD\xD4\xD9\xBD"
    "\xE2\xCE\xF6\xCF\xE0\xB2\xE1";
// Builds the exact text the status bar must hold, so expected values compare byte for byte.
// Status("正在下载2/6"_gbk) gives "状态：正在下载2/6;" in GBK. The message has to be GBK already, because the
// bytes are joined without conversion.
std::string Status(const std::string& message) {
  return "\xD7\xB4\xCC\xAC\xA3\xBA" /* 状态： */ + message + ";";
}

// "状态：正在读取页面;", the click's answer before the page is read.
const std::string kReading = Status("\xD5\xFD\xD4\xDA\xB6\xC1\xC8\xA1\xD2\xB3\xC3\xE6");

// The status line at the end of album `gbkName`, every photo of which this
// job saved: "状态：“name”下载完成;".
std::string DoneStatus(const std::string& gbkName) {
  // The name goes between the quotation marks unchanged, so callers pass the album name as the
  // page's markup gives it, not the underscored form used for the folder.
  return Status("\xA1\xB0" /* “ */ + gbkName +
                "\xA1\xB1\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9" /* ”下载完成 */);
}

// Requests of photos fetched side by side, in an order of their own.
std::vector<std::string> Sorted(std::vector<std::string> paths) {
  // Repeats are kept, so a photo requested twice shows up in a comparison. Comparing the result
  // with a PhotoPaths list works only while those paths sort as strings in page order, and the
  // tests rely on that.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// GLib hands over a newly allocated string, or null when the path can't be made a URI, for
// instance a relative one. Null becomes an empty text, which then fails the comparison instead of
// crashing the test; g_free accepts null.
std::string FileUri(const std::string& utf8Path) {
  gchar* uri = g_filename_to_uri(utf8Path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

// Each test serves its pages, clicks through the real window and then compares three things: the
// requests the site logged, the files in the album folder, and the boxes and status texts. The
// site is shared by the tests, so album ids are kept distinct, and SetUp starts each test with an
// empty request log and both checkboxes ticked.
class AlbumJobTest : public AlbumWindowTest {
protected:
  void SetUp() override {
    AutoDownloadCheck.SetCheckState(1);
    OpenFolderCheck.SetCheckState(1);
    site->ClearRequests();
    // The baseline is taken before the test makes anything, so the later comparisons see just what
    // this test's jobs added to the album root.
    albumRootBefore = FolderNames(AlbumRootEntry(""));
  }
  void TearDown() override {
    // This also runs after a failed ASSERT. remove_all accepts a path that was never made and
    // removes a plain file as well as a folder, so paths can be registered before the job runs.
    for (const std::string& folder : madeFolders) std::filesystem::remove_all(folder);
  }

  // Serves an album page at /album/<id> and opens it in the browser.
  void ShowAlbum(const std::string& id, const std::string& page) {
    // The page has to be on the site before the browser asks for it. The site serves it labelled
    // as GBK, which matches the bytes that AlbumPage is given in these tests.
    site->AddPage("/album/" + id, page, "gbk");
    ASSERT_TRUE(OpenPage(site->Address("/album/" + id)));
  }

  // The UTF-8 path of the album folder with the given GBK name, removed after the test.
  std::string AlbumFolderNamed(const std::string& gbkName) {
    // The path is registered before the folder exists, so it is cleaned up even when the job fails
    // halfway. Some tests ignore the result and call this just for the cleanup.
    madeFolders.push_back(AlbumRootEntry(gbkName));
    return madeFolders.back();
  }

  std::vector<std::string> PhotoRequests(const std::string& album) const {
    std::vector<std::string> photos;
    for (const std::string& path : site->RequestedPaths()) {
      // The slash after the album id keeps one album's requests from matching another whose id
      // begins the same way: "/p/tick-1/" does not match "/p/tick-12/3".
      if (path.starts_with("/p/" + album + "/")) photos.push_back(path);
    }
    return photos;
  }

  // The file number comes from the position in `paths`, so the list has to start at the album's
  // first photo and have no gaps: paths[0] is checked against 1.jpg, paths[2] against 3.jpg.
  static void ExpectPhotosSaved(const std::string& folder, const std::vector<std::string>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string saved = FileBytes(folder + "/" + std::to_string(i + 1) + ".jpg");
      // EXPECT_TRUE on a comparison, not EXPECT_EQ, keeps whole photos out of the failure output;
      // the two sizes are printed instead.
      EXPECT_TRUE(saved == AlbumSite::PhotoBytes(paths[i]))
          << paths[i] << ": " << saved.size() << " bytes saved, not the photo's "
          << AlbumSite::PhotoBytes(paths[i]).size();
    }
  }

  std::vector<std::string> albumRootBefore;
  // Full UTF-8 paths, not bare names like those in albumRootBefore.
  std::vector<std::string> madeFolders;
};

// Takes away one thing the job needs at a time: the page, a marker, or a marker's text. Whichever
// is missing, the answer has to be the same box and status, with no folder made.
TEST_F(AlbumJobTest, APageWithoutAnAlbumShowsTheErrorBoxThenTheStatusAndMakesNothing) {
  const std::vector<std::string> photos = PhotoPaths("none", 2);
  struct Case {
    std::string name;
    std::string page;
  };
  const Case cases[] = {
      {"no page at all", ""},
      {"no album-name marker",
       "<html><body><p>共 <span id=\"album-count\">2</span> 张</p></body></html>"_gbk},
      {"no album-count marker",
       "<html><body><span id=\"album-name\">无数量</span></body></html>"_gbk},
      {"an empty album name", AlbumPage(*site, "", "2", photos)},
      {"an empty count text", AlbumPage(*site, "空数量"_gbk, "", photos)},
  };
  int pageNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty page text stands for having no album page open at all, so the browser goes to
    // about:blank and nothing is served.
    if (c.page.empty()) {
      ASSERT_TRUE(OpenPage("about:blank"));
    } else {
      ShowAlbum("no-album-" + std::to_string(++pageNumber), c.page);
    }
    // The answerer and the recorder must exist before the click, or the box would wait unanswered
    // and the first status text would be missed. Making them anew for each case keeps one case's
    // boxes and texts out of the next.
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");
    ASSERT_TRUE(ClickAndWait());
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, kNoAlbum);
    EXPECT_EQ(boxes.Seen()[0].style, 16);
    EXPECT_EQ(status.Texts(), (std::vector<std::string>{kReading, Status(kNoAlbum)}));
    EXPECT_EQ(FolderNames(AlbumRootEntry("")), albumRootBefore);
  }
  EXPECT_TRUE(PhotoRequests("none").empty());
}

// The count boxes' lines (GBK) for a count that disagrees with the list.
std::string Numbers(const std::string& stated, const std::string& listed, bool fewer) {
  // The caller chooses the wording through `fewer`; the texts are not compared here. Numbers("5",
  // "3", true) gives "相册写明5张,页面只列出3张", and false changes the middle to "页面列出了".
  return "相册写明"_gbk + stated + (fewer ? "张,页面只列出"_gbk : "张,页面列出了"_gbk) + listed +
         "张"_gbk;
}
// Three lines: both numbers, a reason that depends on the direction of the mismatch, and the offer
// to save what is listed. The offer makes sense only when something is listed, so the case with no
// photos expects a different text.
std::string AtEndBox(const std::string& stated, const std::string& listed, bool fewer) {
  return Numbers(stated, listed, fewer) + "\n" +
         (fewer ? "页面已经到底,其余照片可能已被删除或设为私密"_gbk
                : "页面已经到底,相册写明的数量可能不准"_gbk) +
         "\n" + "可以保存页面列出的"_gbk + listed + "张照片"_gbk;
}
// Expected when the page offers a sign-in and lists no photos, whether or not it has the album
// markers. A sign-in link in a page header is not enough for it.
const std::string kSignIn = "页面没有列出照片,好像需要先登录,请在下方页面中登录后再解析相册"_gbk;

// Pages short enough that the view shows their end: a list short of its
// count is all there is, and the box offers to save it; OK saves nothing.
TEST_F(AlbumJobTest, ACountThatDisagreesWithTheListShowsBothNumbersAndOkMakesNothing) {
  // `count` is the text put on the page and `listed` the number of photos in its list. An empty
  // `secondButton` means that the box offers no second choice.
  struct Case {
    std::string name;
    std::string count;
    int listed;
    bool withList;
    std::string box, secondButton, status;
  };
  const std::string saveThree = "保存3张"_gbk;
  const std::string notSaved = ",没有保存照片"_gbk;
  // The box shows the number read from the count text, not the text itself: "x3" reads as 0, "-3"
  // stays negative, and the twenty nines stop at 2147483647. That number also decides the wording,
  // so "x3" with three photos is worded as more listed than stated. With nothing listed there is
  // no button to save, and the status leaves out the remark that nothing was saved.
  const Case cases[] = {
      {"fewer listed than stated", "5", 3, true, AtEndBox("5", "3", true), saveThree,
       Numbers("5", "3", true) + notSaved},
      {"no photo list: nothing to save", "2", 0, false,
       kIncomplete + "\n" + Numbers("2", "0", true) + "\n" +
           "勾选自动滚动到底部后点击解析相册,可自动滚动到页面末尾"_gbk,
       "", kIncomplete + " " + Numbers("2", "0", true)},
      {"a count that begins with a letter reads as 0", "x3", 3, true, AtEndBox("0", "3", false),
       saveThree, Numbers("0", "3", false) + notSaved},
      {"a negative count", "-3", 3, true, AtEndBox("-3", "3", false), saveThree,
       Numbers("-3", "3", false) + notSaved},
      {"a count too large for an int", "99999999999999999999", 3, true,
       AtEndBox("2147483647", "3", true), saveThree, Numbers("2147483647", "3", true) + notSaved},
  };
  int pageNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "short-" + std::to_string(++pageNumber);
    ShowAlbum(id,
              AlbumPage(*site, "不完整"_gbk + id, c.count, PhotoPaths(id, c.listed), c.withList));
    // Made without an argument, the answerer presses OK, which here declines the offer. Saving
    // needs Answer::SecondButton, as in the next test.
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");
    ASSERT_TRUE(ClickAndWait());
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, c.box);
    EXPECT_EQ(boxes.Seen()[0].style, 64);
    EXPECT_EQ(boxes.Seen()[0].secondButton, c.secondButton);
    EXPECT_EQ(status.Texts(), (std::vector<std::string>{kReading, Status(c.status)}));
    EXPECT_EQ(FolderNames(AlbumRootEntry("")), albumRootBefore);
    // Counted by album id, because the site's log is not cleared between the cases.
    EXPECT_TRUE(PhotoRequests(id).empty());
  }
}

// The loop value is the number of requests each click should cause: 3 when the folder is new, then
// 0 when all the files are there. Both clicks have to end in the same status.
TEST_F(AlbumJobTest, AnAlbumListedShortAtItsEndIsSavedAsListedAfterTheSecondButton) {
  const std::vector<std::string> photos = PhotoPaths("gap", 3);
  ShowAlbum("gap", AlbumPage(*site, "缺照片"_gbk, "5", photos));
  const std::string folder = AlbumFolderNamed("缺照片_共5张"_gbk);
  const std::string saved = Status("“缺照片”页面只列出3张,已全部保存"_gbk);
  // The second click finds every listed photo on disk and says the same.
  for (const std::size_t fetched : {std::size_t{3}, std::size_t{0}}) {
    SCOPED_TRACE(fetched);
    // Without this the second click would also count the three requests of the first.
    site->ClearRequests();
    MessageBoxAnswerer boxes(MessageBoxAnswerer::Answer::SecondButton);
    StatusRecorder status(*site, "/p/gap/");
    ASSERT_TRUE(ClickAndWait());
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, AtEndBox("5", "3", true));
    EXPECT_EQ(PhotoRequests("gap").size(), fetched);
    ExpectPhotosSaved(folder, photos);
    EXPECT_EQ(PhotoFolderNames(folder), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
    // The record is read by its GBK path, while the test holds the UTF-8 one. It keeps the stated
    // count as text, "5", apart from the 3 photos listed, so the shortfall can still be seen
    // afterwards.
    const std::optional<AlbumRecord> record = ReadAlbumRecord(platform::Utf8ToGbk(folder));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->countText, "5");
    EXPECT_EQ(record->listed, 3);
    EXPECT_EQ(record->photos.size(), 3U);
    const std::vector<std::string> texts = status.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), saved);
    // The plain "下载完成" must not show at any moment, not just at the end, because two of the five
    // stated photos were never there to save.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), DoneStatus("缺照片"_gbk)), 0);
  }
}

TEST_F(AlbumJobTest, APageThatAsksToSignInGetsItsOwnAdvice) {
  // Three photos listed of five stated. The last case splices the header link in just after
  // "<body>"; the 6 is the length of that tag.
  const std::string list = AlbumPage(*site, "有照片"_gbk, "5", PhotoPaths("signed", 3));
  const std::string headerLink = "<div class=\"header\"><a href=\"/login\">登录</a></div>"_gbk;
  struct Case {
    std::string name;
    std::string page;  // GBK
    std::string box;
    int style;
  };
  // What counts is whether sign-in stands in place of photos. A link or a password field in an
  // album without photos, or a sign-in form on a page without an album, brings the sign-in advice.
  // A header link alone leaves the usual no-album error, and an album that does list photos gets
  // the usual count box despite the link.
  const Case cases[] = {
      {"an album that links to the sign-in instead of its photos",
       "<html><body><span id=\"album-name\">私密</span> <span id=\"album-count\">4</span>"
       "<p>这是私密相册,请先<a href=\"/login?back=/album/x\">登录</a>。</p></body></html>"_gbk,
       kSignIn, 64},
      {"an album with a password field in place of its photos",
       "<html><body><span id=\"album-name\">私密</span> <span id=\"album-count\">4</span>"
       "<form action=\"/in\"><input name=\"u\"><input type=\"password\" name=\"p\">"
       "<button>进入</button></form></body></html>"_gbk,
       kSignIn, 64},
      {"a sign-in page without an album",
       "<html><body><h1>Yoomap</h1><form method=\"post\" action=\"/login\">"
       "<button type=\"submit\">登录</button></form></body></html>"_gbk,
       kSignIn, 64},
      {"a page without an album whose header links to the sign-in",
       "<html><body>" + headerLink + "<ul><li>相册一</li></ul></body></html>"_gbk, kNoAlbum, 16},
      {"an album that lists photos beside a sign-in link",
       list.substr(0, list.find("<body>") + 6) + headerLink + list.substr(list.find("<body>") + 6),
       AtEndBox("5", "3", true), 64},
  };
  int pageNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowAlbum("sign-in-" + std::to_string(++pageNumber), c.page);
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");
    ASSERT_TRUE(ClickAndWait());
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, c.box);
    EXPECT_EQ(boxes.Seen()[0].style, c.style);
    EXPECT_EQ(FolderNames(AlbumRootEntry("")), albumRootBefore);
  }
  EXPECT_TRUE(PhotoRequests("signed").empty());
}

TEST_F(AlbumJobTest, TheCountIsReadAsItsNumberAndShownAsThePageWroteIt) {
  struct Case {
    std::string count;
    int photos;
  };
  const Case cases[] = {
      {"0", 0},           {"003", 3}, {" 3", 3},      {"３"_gbk, 3},
      {"　１２"_gbk, 12}, {"+2", 2},  {"2张"_gbk, 2}, {"－0"_gbk, 0},
  };
  int albumNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("count text [" + c.count + "]");
    const std::string id = "count-" + std::to_string(++albumNumber);
    const std::vector<std::string> photos = PhotoPaths(id, c.photos);
    ShowAlbum(id, AlbumPage(*site, "数量"_gbk + id, c.count, photos));
    // The folder name carries the count text as written, so "003" gives a name ending in "_共003张",
    // not "_共3张".
    const std::string folder = AlbumFolderNamed("数量"_gbk + id + "_共"_gbk + c.count + "张"_gbk);
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/" + id + "/");
    ASSERT_TRUE(ClickAndWait());
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ExpectPhotosSaved(folder, photos);
    ASSERT_GE(status.Texts().size(), 1U);
    EXPECT_EQ(status.Texts().back(), DoneStatus("数量"_gbk + id));
    if (c.photos > 0) {
      // The last progress text mixes both forms: the number of photos saved, then the page's own
      // count text. For "003" it ends in "3/003".
      EXPECT_EQ(status.Texts()[status.Texts().size() - 2],
                Status("正在下载"_gbk + std::to_string(c.photos) + "/" + c.count));
    }
  }
}

TEST_F(AlbumJobTest, SavesEveryPhotoInOrderAfterItsProgressTextAndShowsTheFolder) {
  // Markup inside the name and characters a file name may not hold become
  // underscores; 乗 and 亅 end in the bytes of \ and |, which stay.
  const std::string name = "乗/亅:<b>x</b>*?\"\\|"_gbk;
  // Traced through: "/" becomes "_", ":" and "<" become "__", "b" comes back in upper case, ">"
  // becomes "_", "</" becomes "__", and the final ">" with the five characters after it becomes
  // six underscores.
  const std::string safeName = "乗_亅__B_x__B______"_gbk;
  const std::vector<std::string> photos = PhotoPaths("full", 4);
  ShowAlbum("full", AlbumPage(*site, name, "4", photos));
  const std::string folder = AlbumFolderNamed(safeName + "_共4张"_gbk);
  // The file manager's list of calls runs on across tests, so only the difference from this number
  // belongs to this job.
  const std::size_t callsBefore = TheFileManager().Calls().size();

  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/full/");
  ASSERT_TRUE(ClickAndWait());

  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(Sorted(PhotoRequests("full")), photos) << "each once, whichever arrived first";
  ExpectPhotosSaved(folder, photos);
  // FolderNames also lists the hidden .vantoro-album.json, which the PhotoFolderNames checks in
  // the other tests do not show.
  EXPECT_EQ(FolderNames(folder),
            (std::vector<std::string>{".vantoro-album.json", "1.jpg", "2.jpg", "3.jpg", "4.jpg"}));
  // The folder sits directly in the program directory: one new entry there.
  std::vector<std::string> after = FolderNames(AlbumRootEntry(""));
  EXPECT_EQ(after.size(), albumRootBefore.size() + 1);

  // The click's answer, then "正在下载N/4" counting the photos on disk: it
  // shows once N have come.
  ASSERT_EQ(status.Entries().size(), 7U);
  // Seven entries are the reading text, five progress texts from 0/4 to 4/4, and the closing text.
  // That puts progress text i at entry i + 1.
  EXPECT_EQ(status.Entries()[0].text, kReading);
  for (int i = 0; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(status.Entries()[i + 1].text, Status("正在下载"_gbk + std::to_string(i) + "/4"));
    // At least i, not exactly i: photos are fetched side by side, so more may have been requested
    // than have been saved when the text changes.
    EXPECT_GE(status.Entries()[i + 1].photosRequested, i);
  }
  // The name as the page's legacy markup has it.
  EXPECT_EQ(status.Entries()[6].text, DoneStatus("乗/亅:<B>x</B>*?\"\\|"_gbk));

  const std::vector<ShowItemsCall> calls = TheFileManager().Calls();
  ASSERT_EQ(calls.size(), callsBefore + 1);
  EXPECT_EQ(calls.back().uris, std::vector<std::string>{FileUri(folder)});
}

TEST_F(AlbumJobTest, AnExistingPhotoIsNeitherFetchedNorOverwritten) {
  const std::vector<std::string> photos = PhotoPaths("kept", 3);
  ShowAlbum("kept", AlbumPage(*site, "保留"_gbk, "3", photos));
  const std::string folder = AlbumFolderNamed("保留_共3张"_gbk);
  std::filesystem::create_directory(folder);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // click. They are no photo at all, which shows that a file with something in it is left alone
  // whatever it holds.
  std::ofstream(folder + "/2.jpg") << "kept";

  ASSERT_TRUE(ClickAndWait());

  EXPECT_EQ(Sorted(PhotoRequests("kept")), (std::vector<std::string>{photos[0], photos[2]}));
  EXPECT_EQ(FileBytes(folder + "/2.jpg"), "kept");
  EXPECT_EQ(FileBytes(folder + "/3.jpg"), AlbumSite::PhotoBytes(photos[2]));
}

// Uses seven photos with the first six held at the site, so the seventh can start only after one
// of them finishes. The state of the box at that moment decides whether it does.
TEST_F(AlbumJobTest, TheAutoDownloadBoxIsReadForEveryPhoto) {
  // Unticked while photos 1 to 6 are all in flight, no further photo starts
  // and those six finish.
  struct Case {
    std::string name;
    bool tickAgain;  // ticked again before the photos in flight have arrived
    int fewestSaved;
    int mostSaved;
  };
  const Case cases[] = {{"unticked during photos 1 to 6", false, 6, 6},
                        {"unticked and ticked again", true, 7, 7}};
  // Carries the first album's result to the end of the test, where a second job on that album must
  // fetch exactly the rest.
  std::size_t firstSaved = 0;
  int albumNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoDownloadCheck.SetCheckState(1);
    const std::string id = "tick-" + std::to_string(++albumNumber);
    const std::vector<std::string> photos = PhotoPaths(id, 7);
    ShowAlbum(id, AlbumPage(*site, "勾选"_gbk + id, "7", photos));
    const std::string folder = AlbumFolderNamed("勾选"_gbk + id + "_共7张"_gbk);
    const std::vector<std::string> held(photos.begin(), photos.begin() + 6);
    for (const std::string& photo : held) site->Hold(photo);
    // Armed before the click, because ClickAndWait returns only when the job is over. The lambdas
    // run during that wait and hold their own copies of the paths.
    WhenReady(
        [held] {
          return std::all_of(held.begin(), held.end(),
                             [](const std::string& photo) { return site->IsHeld(photo); });
        },
        [held, tickAgain = c.tickAgain] {
          // The box changes while all six photos are still held, so the job can't start the
          // seventh before it. In the second case the box is ticked again before any photo is
          // released, and the brief untick must leave no trace: all seven are saved.
          AutoDownloadCheck.SetCheckState(0);
          if (tickAgain) AutoDownloadCheck.SetCheckState(1);
          for (const std::string& photo : held) site->Release(photo);
        });
    StatusRecorder status(*site, "/p/" + id + "/");
    ASSERT_TRUE(ClickAndWait());

    const std::vector<std::string> requested = Sorted(PhotoRequests(id));
    EXPECT_GE(requested.size(), static_cast<std::size_t>(c.fewestSaved));
    EXPECT_LE(requested.size(), static_cast<std::size_t>(c.mostSaved));
    // Takes as many photos from the start of the page as were requested. Comparing the two lists
    // proves that no photo was skipped in favour of a later one.
    const std::vector<std::string> started(
        photos.begin(), photos.begin() + static_cast<std::ptrdiff_t>(requested.size()));
    EXPECT_EQ(requested, started) << "photos start in page order";
    ExpectPhotosSaved(folder, started);
    EXPECT_EQ(PhotoFolderNames(folder).size(), started.size());
    if (albumNumber == 1) firstSaved = started.size();
    // The progress counts what is on disk; the end says what was passed over.
    std::vector<std::string> expected = {kReading};
    // Runs up to and including the number saved: with six saved, the texts go from 0/7 to 6/7,
    // seven in all.
    for (std::size_t n = 0; n <= started.size(); ++n) {
      expected.push_back(Status("正在下载"_gbk + std::to_string(n) + "/7"));
    }
    expected.push_back(started.size() == 7
                           ? DoneStatus("勾选"_gbk + id)
                           : Status("“勾选"_gbk + id + "”已保存"_gbk +
                                    std::to_string(started.size()) +
                                    "/7张,其余照片没有下载(解析后自动下载未勾选)"_gbk));
    EXPECT_EQ(status.Texts(), expected);
  }

  // Ticked again, a later job fetches only what the first one left out.
  AutoDownloadCheck.SetCheckState(1);
  // The browser is still on the second album, so the first has to be opened again. The log is
  // cleared after that, and with six photos saved before, only photo 7 may be asked for.
  ASSERT_TRUE(OpenPage(site->Address("/album/tick-1")));
  site->ClearRequests();
  ASSERT_TRUE(ClickAndWait());
  const std::vector<std::string> photos = PhotoPaths("tick-1", 7);
  EXPECT_EQ(Sorted(PhotoRequests("tick-1")),
            std::vector<std::string>(photos.begin() + static_cast<std::ptrdiff_t>(firstSaved),
                                     photos.end()));
  ExpectPhotosSaved(AlbumRootEntry("勾选tick-1_共7张"_gbk), photos);
}

TEST_F(AlbumJobTest, FailedPhotosLeaveNoFileAreCountedAndTheNextJobFetchesThem) {
  const std::vector<std::string> photos = PhotoPaths("faulty", 6);
  // Indexes start at 0 and the messages count from 1, so photos[1] to photos[4] are reported as
  // photos 2 to 5. Photos 1 and 6 stay whole, which shows that failures in between don't stop the
  // job.
  site->SetAnswer(photos[1], AlbumSite::Answer::NotFound);
  site->SetAnswer(photos[2], AlbumSite::Answer::Empty);
  site->SetAnswer(photos[3], AlbumSite::Answer::CutShort);
  site->SetAnswer(photos[4], AlbumSite::Answer::NoCookie);
  ShowAlbum("faulty", AlbumPage(*site, "坏照片"_gbk, "6", photos));
  const std::string folder = AlbumFolderNamed("坏照片_共6张"_gbk);
  const std::size_t callsBefore = TheFileManager().Calls().size();
  {
    // The inner block ends this answerer and recorder before the second job gets its own.
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/faulty/");
    ASSERT_TRUE(ClickAndWait());

    const std::string failed = "“坏照片”下载结束,有4张照片下载失败,再次点击解析相册可补下"_gbk;
    const std::string causes =
        "服务器错误 1张(第5张)\n照片不存在 1张(第2张)\n照片为空 1张(第3张)\n传输中断 1张(第4张)"_gbk;
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, failed + "\n" + causes);
    EXPECT_EQ(boxes.Seen()[0].style, 64);
    EXPECT_EQ(status.Texts().back(), Status(failed + " " + OneLine(causes)));
    // A body cut short may pass: it was tried four times; the others once.
    EXPECT_EQ(Sorted(PhotoRequests("faulty")),
              (std::vector<std::string>{photos[0], photos[1], photos[2], photos[3], photos[3],
                                        photos[3], photos[3], photos[4], photos[5]}));
    EXPECT_EQ(status.Texts()[status.Texts().size() - 2], Status("正在下载2/6"_gbk))
        << "the photos on disk, the failed ones not among them";
    // Only the whole photos are there, and no temporary file is left behind.
    EXPECT_EQ(PhotoFolderNames(folder), (std::vector<std::string>{"1.jpg", "6.jpg"}));
    // The folder is shown even though four photos failed.
    EXPECT_EQ(TheFileManager().Calls().size(), callsBefore + 1);
  }

  for (int i = 1; i <= 4; ++i) site->SetAnswer(photos[i], AlbumSite::Answer::Whole);
  site->ClearRequests();
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/faulty/");
  ASSERT_TRUE(ClickAndWait());
  EXPECT_TRUE(boxes.Seen().empty());
  // Photos 2 to 5, the four that failed; 1 and 6 are on disk and must not be asked for again.
  EXPECT_EQ(Sorted(PhotoRequests("faulty")),
            std::vector<std::string>(photos.begin() + 1, photos.end() - 1));
  ExpectPhotosSaved(folder, photos);
  EXPECT_EQ(PhotoFolderNames(folder).size(), 6U);
  // Two of the six came from the earlier job, so the closing text gives both numbers instead of
  // the plain "下载完成".
  EXPECT_EQ(status.Texts().back(), Status("“坏照片”下载完成,新下载4张,共6张"_gbk));
}

TEST_F(AlbumJobTest, AFolderThatCannotBeMadeFetchesNothingAndSaysWhy) {
  struct Case {
    std::string name;
    std::string album;
    std::string count;  // stated: 2, however written
    int error;          // the system's reason, as errno
    bool fileInTheWay;  // a regular file holds the folder's name
  };
  // Both albums state 2 and list 2 photos, so the count check passes and only the folder can fail.
  // The second count is "2" followed by 300 spaces: it still reads as 2, but as part of the folder
  // name it passes the 255 bytes that a file name may have.
  const Case cases[] = {
      {"a file in the folder's place", "占位"_gbk, "2", ENOTDIR, true},
      // The count text stays whole and alone passes the name limit.
      {"a count text too long for any name", "太长"_gbk, "2" + std::string(300, ' '), ENAMETOOLONG,
       false},
  };
  int albumNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "unmade-" + std::to_string(++albumNumber);
    ShowAlbum(id, AlbumPage(*site, c.album, c.count, PhotoPaths(id, 2)));
    // The message names the folder in GBK, so the path is built from the root converted to GBK,
    // not taken from the UTF-8 helper.
    const std::string gbkFolder =
        AlbumFolder(platform::Utf8ToGbk(TestAlbumRoot()), c.album, c.count);
    if (c.fileInTheWay) {
      // The helper is used for its path and its cleanup: the file takes the folder's place and is
      // removed after the test.
      std::ofstream(AlbumFolderNamed(c.album + "_共"_gbk + c.count + "张"_gbk)) << "not a folder";
    }
    // Taken after the blocking file is written, so that file counts as already there.
    // albumRootBefore would not include it.
    const std::vector<std::string> before = FolderNames(AlbumRootEntry(""));
    const std::size_t callsBefore = TheFileManager().Calls().size();
    MessageBoxAnswerer boxes;
    ASSERT_TRUE(ClickAndWait());

    EXPECT_TRUE(PhotoRequests(id).empty()) << "a photo with nowhere to go is not fetched";
    // g_strerror gives UTF-8, so the system's reason is converted before it joins the GBK message.
    const std::string message = "“"_gbk + c.album + "”相册目录无法创建或写入,没有下载照片:"_gbk +
                                gbkFolder + " (" + platform::Utf8ToGbk(g_strerror(c.error)) + ")";
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, message);
    EXPECT_EQ(boxes.Seen()[0].style, 16);
    EXPECT_EQ(StatusBar.StatusText(), Status(message));
    EXPECT_EQ(FolderNames(AlbumRootEntry("")), before);
    EXPECT_EQ(TheFileManager().Calls().size(), callsBefore);
  }
}

TEST_F(AlbumJobTest, ALongAlbumNameIsCutSoThatItsFolderFitsAndKeepsItsCount) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "长"_gbk;  // 300 bytes in GBK, 450 in UTF-8
  const std::vector<std::string> photos = PhotoPaths("long", 2);
  ShowAlbum("long", AlbumPage(*site, name, "2", photos));
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());
  EXPECT_TRUE(boxes.Seen().empty());

  const std::vector<std::string> after = FolderNames(AlbumRootEntry(""));
  std::vector<std::string> made;
  // The folder is found as the one new entry, because its name holds a hash that the test does not
  // compute. set_difference needs both lists sorted, so this relies on FolderNames returning
  // sorted names.
  std::set_difference(after.begin(), after.end(), albumRootBefore.begin(), albumRootBefore.end(),
                      std::back_inserter(made));
  ASSERT_EQ(made.size(), 1U);
  const std::string folderName = made[0];  // UTF-8, as stored
  // Registered by hand, because the name is known only after the job.
  madeFolders.push_back(AlbumRootEntry("") + "/" + folderName);
  EXPECT_LE(folderName.size(), 255U);
  // In UTF-8 each "长" takes 3 bytes, "~" with its hash 9 and "_共2张" 8. Seventy-nine characters
  // give 237 + 9 + 8 = 254 bytes, and one more would make 257, over the limit.
  EXPECT_GE(folderName.size(), 250U) << "cut no further than it must be";
  // The cut name ends with "~" and eight hex digits of the whole name's hash.
  const std::string tail = platform::GbkToUtf8("_共2张"_gbk);
  ASSERT_TRUE(folderName.ends_with(tail)) << folderName;
  // Counting back from the tail, 12 bytes are the eight hash digits, "~" and one 3-byte character.
  // The first four of them must be "长~", which shows that the cut fell between characters and not
  // inside one.
  EXPECT_EQ(folderName.substr(folderName.size() - tail.size() - 12, 4),
            platform::GbkToUtf8("长~"_gbk))
      << folderName;
  ExpectPhotosSaved(madeFolders.back(), photos);

  // The same album finds the same folder again.
  site->ClearRequests();
  // The page is still open, so this repeats the same album. The cut name has to come out the same
  // again, or the photos would be fetched into a second folder.
  ASSERT_TRUE(ClickAndWait());
  EXPECT_TRUE(PhotoRequests("long").empty());
  EXPECT_EQ(FolderNames(AlbumRootEntry("")), after);
}

TEST_F(AlbumJobTest, PhotosForSignedInMembersComeWithTheBrowsersSession) {
  // A cookie of the photo folder alone comes only with the cookies of that
  // folder, not of the page or the site; it goes first, before a cookie for
  // the whole site is in any store.
  struct Case {
    std::string album, cookiePath;
  };
  const Case cases[] = {{"folder", "/p/folder/"}, {"site", "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookiePath);
    const std::vector<std::string> photos = PhotoPaths(c.album, 2);
    // With this answer the site refuses a photo requested without the session cookie, so a saved
    // file proves that the cookie was sent.
    for (const std::string& photo : photos) site->SetAnswer(photo, AlbumSite::Answer::NoCookie);
    // The page's own response sets the cookie. HttpOnly hides it from scripts in the page, so the
    // job can't pick it up through document.cookie.
    site->AddPage("/album/" + c.album, AlbumPage(*site, "私密"_gbk + c.album, "2", photos), "gbk",
                  std::string(AlbumSite::kSessionCookie) + "; Path=" + c.cookiePath + "; HttpOnly");
    ASSERT_TRUE(OpenPage(site->Address("/album/" + c.album)));
    const std::string folder = AlbumFolderNamed("私密"_gbk + c.album + "_共2张"_gbk);
    MessageBoxAnswerer boxes;
    ASSERT_TRUE(ClickAndWait());
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectPhotosSaved(folder, photos);
  }
}

// Bytes a photo's answer may be turned into: the end message's cause lines,
// and how many requests each photo took.
TEST_F(AlbumJobTest, OnlyPhotosAreSavedAndAnswersThatAreNotArePassingFailures) {
  using Answer = AlbumSite::Answer;
  // `requests` tells the two kinds of failure apart: 4 means the answer was taken as one that may
  // pass and was tried again up to the limit, 1 that it was final or the photo was saved.
  struct Case {
    const char* name;
    Answer answer;
    bool saved;
    int requests;
  };
  // The bytes decide, not the label: a page labelled as a photo fails, a photo labelled as a page
  // is saved. A gzip body is saved decoded, equal to the plain photo, while a broken one is final
  // after one request.
  const Case cases[] = {
      {"an HTML page at 200", Answer::LoginPage, false, 4},
      {"a login page behind a 302", Answer::ToLoginPage, false, 4},
      {"a page without Content-Type", Answer::TypelessPage, false, 4},
      {"JSON", Answer::Json, false, 4},
      {"a login page labelled a photo", Answer::PageAsPhoto, false, 4},
      {"a photo labelled a page", Answer::PhotoAsPage, true, 1},
      {"an unasked gzip body, decoded", Answer::Gzip, true, 1},
      {"a gzip body that is not gzip", Answer::BadGzip, false, 1},
  };
  const int count = static_cast<int>(std::size(cases));
  const std::vector<std::string> photos = PhotoPaths("pages", count);
  for (int i = 0; i < count; ++i) site->SetAnswer(photos[i], cases[i].answer);
  ShowAlbum("pages", AlbumPage(*site, "网页"_gbk, std::to_string(count), photos));
  const std::string folder = AlbumFolderNamed("网页_共"_gbk + std::to_string(count) + "张"_gbk);
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());

  const std::vector<std::string> requested = PhotoRequests("pages");
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string file = folder + "/" + std::to_string(i + 1) + ".jpg";
    EXPECT_EQ(std::filesystem::exists(file), cases[i].saved);
    if (cases[i].saved) {
      EXPECT_TRUE(FileBytes(file) == AlbumSite::PhotoBytes(photos[i]));
    }
    EXPECT_EQ(std::count(requested.begin(), requested.end(), photos[i]), cases[i].requests);
  }
  EXPECT_EQ(PhotoFolderNames(folder), (std::vector<std::string>{"6.jpg", "7.jpg"}))
      << "and no temporary file";
  ASSERT_EQ(boxes.Seen().size(), 1U);
  EXPECT_EQ(boxes.Seen()[0].text,
            "“网页”下载结束,有6张照片下载失败,再次点击解析相册可补下\n"
            "不是图片 5张(第1、2、3、4、5张)\n数据损坏 1张(第8张)"_gbk);
}

// Whole answers whose bytes are no whole photo, whatever their label: each is
// tried again as a cut body is, counted under the cause its bytes show, and
// leaves no file. Two albums of at most four such photos each, so that no job
// takes its host for down after five failures in a row.
TEST_F(AlbumJobTest, ABodyThatIsNoWholePhotoIsTriedAgainAndNeverSaved) {
  using Answer = AlbumSite::Answer;
  // `times` goes to SetAnswer as it stands. With 1, the cut photo is sent once and the whole one
  // next, which gives two requests and a saved file.
  struct Case {
    const char* name;
    Answer answer;
    bool saved;
    int requests;
    int times;  // answered so for this many requests (-1: all), whole after them
  };
  struct Album {
    const char* id;
    std::vector<Case> cases;
    const char* message;  // UTF-8
  };
  // In the first album the whole photo in third place also splits the four failures into two
  // pairs. The messages are plain UTF-8 literals, so the box text is converted before it is
  // compared.
  const Album albums[] = {
      {"errors",
       {{"a refusal labelled a photo", Answer::Refusal, false, 4, -1},
        {"the three bytes FF D8 FF", Answer::SignatureOnly, false, 4, -1},
        {"a whole photo", Answer::Whole, true, 1, -1},
        {"a JPEG header before a sign-in page", Answer::HeaderThenPage, false, 4, -1},
        {"text that begins as a BMP does", Answer::SignatureText, false, 4, -1}},
       "“errors相册”下载结束,有4张照片下载失败,再次点击解析相册可补下\n"
       "不是图片 4张(第1、2、4、5张)"},
      {"cuts",
       {{"a photo followed by a page", Answer::PhotoThenPage, false, 4, -1},
        {"a cut photo in a whole answer", Answer::CutPhoto, false, 4, -1},
        {"a cut photo once, then whole", Answer::CutPhoto, true, 2, 1}},
       "“cuts相册”下载结束,有2张照片下载失败,再次点击解析相册可补下\n"
       "不是图片 1张(第1张)\n图片不完整 1张(第2张)"},
  };
  for (const Album& album : albums) {
    SCOPED_TRACE(album.id);
    const int count = static_cast<int>(album.cases.size());
    const std::vector<std::string> photos = PhotoPaths(album.id, count);
    for (int i = 0; i < count; ++i)
      site->SetAnswer(photos[i], album.cases[i].answer, album.cases[i].times);
    const std::string name = std::string(album.id) + "相册"_gbk;
    ShowAlbum(album.id, AlbumPage(*site, name, std::to_string(count), photos));
    const std::string folder =
        AlbumFolderNamed(name + "_共"_gbk + std::to_string(count) + "张"_gbk);
    MessageBoxAnswerer boxes;
    ASSERT_TRUE(ClickAndWait());

    const std::vector<std::string> requested = PhotoRequests(album.id);
    // The expected folder listing is built from the cases marked as saved. For both albums that
    // leaves just 3.jpg, so a leftover temporary file would fail the comparison.
    std::vector<std::string> saved;
    for (int i = 0; i < count; ++i) {
      const Case& c = album.cases[static_cast<std::size_t>(i)];
      SCOPED_TRACE(c.name);
      const std::string file = folder + "/" + std::to_string(i + 1) + ".jpg";
      EXPECT_EQ(std::filesystem::exists(file), c.saved);
      if (c.saved) {
        EXPECT_TRUE(FileBytes(file) == AlbumSite::PhotoBytes(photos[i]));
        saved.push_back(std::to_string(i + 1) + ".jpg");
      }
      EXPECT_EQ(std::count(requested.begin(), requested.end(), photos[i]), c.requests);
    }
    EXPECT_EQ(PhotoFolderNames(folder), saved) << "and no temporary file";
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(platform::GbkToUtf8(boxes.Seen()[0].text), album.message);
  }
}

TEST_F(AlbumJobTest, FailuresThatCanPassAreTriedAgainAfterGrowingWaits) {
  using Answer = AlbumSite::Answer;
  const std::vector<std::string> photos = PhotoPaths("retry", 4);
  site->SetAnswer(photos[0], Answer::Reset, 3);        // whole at the fourth try
  site->SetAnswer(photos[1], Answer::Unavailable, 1);  // 503 with Retry-After: 2
  site->SetAnswer(photos[2], Answer::NotFound);        // never retried
  site->SetAnswer(photos[3], Answer::Reset);           // fails all four tries
  ShowAlbum("retry", AlbumPage(*site, "重试"_gbk, "4", photos));
  const std::string folder = AlbumFolderNamed("重试_共4张"_gbk);
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());

  EXPECT_EQ(PhotoFolderNames(folder), (std::vector<std::string>{"1.jpg", "2.jpg"}));
  ExpectPhotosSaved(folder, {photos[0], photos[1]});
  ASSERT_EQ(boxes.Seen().size(), 1U);
  EXPECT_EQ(boxes.Seen()[0].text,
            "“重试”下载结束,有2张照片下载失败,再次点击解析相册可补下\n"
            "照片不存在 1张(第3张)\n传输中断 1张(第4张)"_gbk);

  // The tests run with the waits scaled by VANTORO_TEST_RETRY_SCALE = 0.05:
  // 1 s, 2 s and 4 s become 50, 100 and 200 ms, a Retry-After of 2 s 100 ms.
  const auto gaps = [](const std::vector<std::int64_t>& times) {
    // Four arrivals give three gaps, and a photo tried once gives none. The times are in
    // milliseconds.
    std::vector<std::int64_t> between;
    for (std::size_t i = 1; i < times.size(); ++i) between.push_back(times[i] - times[i - 1]);
    return between;
  };
  for (const std::string& photo : {photos[0], photos[3]}) {
    SCOPED_TRACE(photo);
    const std::vector<std::int64_t> between = gaps(site->Arrivals(photo));
    ASSERT_EQ(between.size(), 3U);
    // Only lower bounds are checked: a busy machine can lengthen a wait, but a try that comes too
    // early is an error.
    EXPECT_GE(between[0], 50);
    EXPECT_GE(between[1], 100);
    EXPECT_GE(between[2], 200);
  }
  const std::vector<std::int64_t> afterRetryAfter = gaps(site->Arrivals(photos[1]));
  ASSERT_EQ(afterRetryAfter.size(), 1U);
  // The ordinary first wait would be 50 ms here, so a gap of at least 100 ms shows that the
  // server's value was used.
  EXPECT_GE(afterRetryAfter[0], 100) << "Retry-After replaces the first wait";
  EXPECT_EQ(site->Arrivals(photos[2]).size(), 1U);
}

TEST_F(AlbumJobTest, AfterFiveDeadPhotosInARowEachGetsOneTryUntilOneIsSaved) {
  const std::vector<std::string> photos = PhotoPaths("dead", 9);
  // Only photos[7], the eighth, is left whole; it is the one that ends the run of failures.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 8}) site->SetAnswer(photos[i], AlbumSite::Answer::Reset);
  ShowAlbum("dead", AlbumPage(*site, "死站"_gbk, "9", photos));
  AlbumFolderNamed("死站_共9张"_gbk);
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());

  const std::vector<std::string> requested = PhotoRequests("dead");
  // Photos 1 to 5 use all four tries and fail, so 6 and 7 get one try each. Photo 8 is saved at
  // its single try, which ends the short tries, and photo 9 fails after the full four again.
  const int expected[] = {4, 4, 4, 4, 4, 1, 1, 1, 4};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(photos[i]);
    EXPECT_EQ(std::count(requested.begin(), requested.end(), photos[i]), expected[i]);
  }
  ASSERT_EQ(boxes.Seen().size(), 1U);
  EXPECT_EQ(boxes.Seen()[0].text,
            "“死站”下载结束,有8张照片下载失败,再次点击解析相册可补下\n"
            "传输中断 8张(第1、2、3、4、5、6、7、9张)"_gbk);
}

TEST_F(AlbumJobTest, AddressesThatCanNeverBeFetchedFailAsInvalid) {
  // The transfer would fetch ftp: over http from port 21; the others name no host.
  const std::string invalid[] = {"ftp://127.0.0.1/1.jpg", "file:///etc/passwd", "http://"};
  const std::vector<std::string> photos = PhotoPaths("invalid", 4);
  std::string page = AlbumPage(*site, "无效"_gbk, "4", photos);
  for (int i = 0; i < 3; ++i) {
    const std::string address = site->Address(photos[i]);
    // Swaps the first place where the page holds the photo's address for the bad one. The address
    // must be in the page, because replace throws when find returns npos.
    page.replace(page.find(address), address.size(), invalid[i]);
  }
  ShowAlbum("invalid", page);
  const std::string folder = AlbumFolderNamed("无效_共4张"_gbk);
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());
  EXPECT_EQ(PhotoFolderNames(folder), std::vector<std::string>{"4.jpg"});
  EXPECT_EQ(PhotoRequests("invalid"), std::vector<std::string>{photos[3]});
  ASSERT_EQ(boxes.Seen().size(), 1U);
  // The second line, saying that another click won't help, is expected here and for the photo that
  // is too large, where a new try must end the same way. A photo that is merely missing does not
  // bring it.
  EXPECT_EQ(boxes.Seen()[0].text,
            "“无效”下载结束,有3张照片下载失败,再次点击解析相册可补下\n"
            "这些照片再次点击也无法下载\n地址无效 3张(第1、2、3张)"_gbk);
}

TEST_F(AlbumJobTest, AnEmptyPhotoFileIsFetchedAgainAndHiddenLeftoversAreRemoved) {
  const std::vector<std::string> photos = PhotoPaths("leftover", 2);
  ShowAlbum("leftover", AlbumPage(*site, "残留"_gbk, "2", photos));
  const std::string folder = AlbumFolderNamed("残留_共2张"_gbk);
  std::filesystem::create_directory(folder);
  // A zero-length file does not count as a saved photo, unlike the short text file that another
  // test shows being kept.
  std::ofstream(folder + "/1.jpg").close();                      // an older version's failure
  std::ofstream(folder + "/.2.jpg.part-Ab12Cd") << "half a ph";  // a killed write
  std::ofstream(folder + "/.notes") << "the user's own";
  ASSERT_TRUE(ClickAndWait());
  // Of the hidden files only the one named like a temporary photo file goes. The user's .notes
  // stays, so the cleanup may not simply delete every name that begins with a dot.
  EXPECT_EQ(PhotoFolderNames(folder), (std::vector<std::string>{".notes", "1.jpg", "2.jpg"}));
  ExpectPhotosSaved(folder, photos);
}

TEST_F(AlbumJobTest, ANulInThePageDoesNotCutTheMarkup) {
  const std::vector<std::string> photos = PhotoPaths("nul", 2);
  std::string page = AlbumPage(*site, "零字符"_gbk, "2", photos);
  // The parser drops a NUL of the source; a script can still put one in the page.
  page.replace(page.find("<h1>"), 4,
               "<p id=\"nul\"></p><script>document.getElementById('nul').textContent = "
               "'a\\u0000b';</script><h1>");
  ShowAlbum("nul", page);
  const std::string folder = AlbumFolderNamed("零字符_共2张"_gbk);
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());
  EXPECT_TRUE(boxes.Seen().empty());
  ExpectPhotosSaved(folder, photos);
}

// The peak resident memory since the last ResetPeakMemory, in kB.
long PeakMemoryKb() {
  // VmHWM is the Linux kernel's high-water mark of resident memory. The 6 skips "VmHWM:", and stol
  // skips the blanks and stops before "kB". A result of -1 means the line was not found.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Writing 5 to this file makes Linux lower the peak to the memory in use now. Without it, an
// earlier and higher peak in the same process could hide what the job used.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST_F(AlbumJobTest, ABodyThatNeverEndsIsAbandonedAtTheSizeLimitWithoutFillingMemory) {
  const std::vector<std::string> photos = PhotoPaths("endless", 2);
  site->SetAnswer(photos[0], AlbumSite::Answer::Endless);
  ShowAlbum("endless", AlbumPage(*site, "无尽"_gbk, "2", photos));
  const std::string folder = AlbumFolderNamed("无尽_共2张"_gbk);
  MessageBoxAnswerer boxes;
  ResetPeakMemory();
  const long before = PeakMemoryKb();
  ASSERT_TRUE(ClickAndWait());
  // The mark only rises, so reading it after the job still shows the highest point reached during
  // the download.
  const long peak = PeakMemoryKb();

  // Both values are in kB, so 64 * 1024 is 64 MB. Collecting the endless body in memory would push
  // the peak up as it arrives.
  EXPECT_LE(peak - before, 64 * 1024) << "kB more at the peak than before the job";
  EXPECT_EQ(PhotoFolderNames(folder), std::vector<std::string>{"2.jpg"});
  ASSERT_EQ(boxes.Seen().size(), 1U);
  EXPECT_EQ(boxes.Seen()[0].text,
            "“无尽”下载结束,有1张照片下载失败,再次点击解析相册可补下\n"
            "这些照片再次点击也无法下载\n照片过大 1张(第1张)"_gbk);
}

TEST_F(AlbumJobTest, UntickingAutoDownloadDuringARetryWaitStopsTheTries) {
  const std::vector<std::string> photos = PhotoPaths("untick", 2);
  // Set without a number of times, so each try would be refused; a single arrival then shows that
  // the retries stopped and not that one succeeded.
  site->SetAnswer(photos[0], AlbumSite::Answer::Unavailable);  // waits 100 ms scaled
  ShowAlbum("untick", AlbumPage(*site, "取消勾选"_gbk, "2", photos));
  AlbumFolderNamed("取消勾选_共2张"_gbk);
  // The first arrival marks the start of the wait before the next try, and the box is unticked in
  // that gap. Capturing by reference is fine here because the test stays in ClickAndWait while the
  // lambdas run.
  WhenReady([&] { return !site->Arrivals(photos[0]).empty(); },
            [] { AutoDownloadCheck.SetCheckState(0); });
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());
  // Photo 2 may have started beside photo 1; then it is saved.
  EXPECT_EQ(site->Arrivals(photos[0]).size(), 1U);
  EXPECT_LE(site->Arrivals(photos[1]).size(), 1U);
  // The abandoned photo counts as failed, under the cause of its one try, and not as a photo
  // passed over because the box was unticked.
  ASSERT_EQ(boxes.Seen().size(), 1U);
  EXPECT_EQ(
      boxes.Seen()[0].text,
      "“取消勾选”下载结束,有1张照片下载失败,再次点击解析相册可补下\n服务器错误 1张(第1张)"_gbk);
}

}  // namespace
