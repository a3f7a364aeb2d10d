// The album pass with the real window, the real browser view on pages of a
// loopback album site, real downloads and a stand-in file manager.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "platform/GbkLiteral.h"
#include "tests/album/AlbumSite.h"
#include "tests/album/AlbumTestDesktop.h"
#include "tests/album/AlbumTestMain.h"

namespace {

// What the pass shows, in the GBK bytes it must show them in.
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
// "状态：下载完成;"
const std::string kDone = "\xD7\xB4\xCC\xAC\xA3\xBA\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9;";

// Wraps a message the way the status bar shows it, as raw GBK bytes. kDone has the same form
// written out in full, so both must change together if the bar's wording changes.
std::string Status(const std::string& message) {
  return "\xD7\xB4\xCC\xAC\xA3\xBA" /* 状态： */ + message + ";";
}

// GLib returns a newly allocated string, or null with a relative path. The null case becomes an
// empty text, so a later comparison fails instead of crashing, and g_free accepts null.
std::string FileUri(const std::string& utf8Path) {
  gchar* uri = g_filename_to_uri(utf8Path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

// The site and the form live for the whole suite, while the two vectors belong to a single test.
// Pages and answers given to the site stay there from test to test and only the request list is
// cleared, so a test needs album ids of its own.
class AlbumPassTest : public testing::Test {
protected:
  // The site comes first and is deleted last, so the form has a server to talk to for as long as
  // it exists.
  static void SetUpTestSuite() {
    site = new AlbumSite();
    CreateMainForm();
  }
  static void TearDownTestSuite() {
    ReleaseMainForm();
    delete site;
  }

  // A test may leave a box unticked, so both are ticked again here. The listing of the program
  // folder is the baseline for checks that a pass made nothing, or exactly one folder.
  void SetUp() override {
    AutoDownloadCheck.SetCheckState(1);
    OpenFolderCheck.SetCheckState(1);
    site->ClearRequests();
    programFolderBefore = FolderNames(ProgramFolderEntry(""));
  }
  // Removing a path that does not exist is not an error, so a test may register a folder that its
  // pass then fails to make.
  void TearDown() override {
    for (const std::string& folder : madeFolders) std::filesystem::remove_all(folder);
  }

  // Serves an album page at /album/<id> and opens it in the browser.
  void ShowAlbum(const std::string& id, const std::string& page) {
    // The page has to be on the site before the browser asks for it. Without one, the site would
    // answer the path with photo bytes.
    site->AddPage("/album/" + id, page, "gbk");
    ASSERT_TRUE(OpenPage(site->Address("/album/" + id)));
  }

  // The UTF-8 path of the album folder with the given GBK name, removed after the test.
  std::string AlbumFolderNamed(const std::string& gbkName) {
    // The path is registered before the pass creates the folder, so it is also cleaned up when an
    // assertion ends the test early.
    madeFolders.push_back(ProgramFolderEntry(gbkName));
    return madeFolders.back();
  }

  // Gives the photo paths in order of arrival and keeps repeats, which the nested-pass test relies
  // on. The slash after the album id keeps "tick-1" from also matching an id such as "tick-10".
  std::vector<std::string> PhotoRequests(const std::string& album) const {
    std::vector<std::string> photos;
    for (const std::string& path : site->RequestedPaths()) {
      if (path.starts_with("/p/" + album + "/")) photos.push_back(path);
    }
    return photos;
  }

  static void ExpectPhotosSaved(const std::string& folder, const std::vector<std::string>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // A photo's file number is its place in the list plus one, so paths[0] is expected in 1.jpg.
      const std::string saved = FileBytes(folder + "/" + std::to_string(i + 1) + ".jpg");
      // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the failure text; the
      // two sizes are printed instead.
      EXPECT_TRUE(saved == AlbumSite::PhotoBytes(paths[i]))
          << paths[i] << ": " << saved.size() << " bytes saved, not the photo's "
          << AlbumSite::PhotoBytes(paths[i]).size();
    }
  }

  static AlbumSite* site;
  std::vector<std::string> programFolderBefore;
  std::vector<std::string> madeFolders;
};
AlbumSite* AlbumPassTest::site = nullptr;

// Covers the ways an album can be missing: no page, a marker absent, or a marker with empty text.
// They must all give the same box and the same single status text.
TEST_F(AlbumPassTest, APageWithoutAnAlbumShowsTheErrorBoxThenTheStatusAndMakesNothing) {
  // The two cases with empty texts list real photo paths, so the request check after the loop
  // shows that a list alone does not start a download.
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
    // The empty page text stands for a browser showing nothing from the site, so no page is served
    // and the page number does not advance.
    if (c.page.empty()) {
      ASSERT_TRUE(OpenPage("about:blank"));
    } else {
      ShowAlbum("no-album-" + std::to_string(++pageNumber), c.page);
    }
    // Both helpers must exist before the click, because the click returns only when the pass is
    // over and its box has been answered.
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");
    ParseButton.Click();
    // A fatal check, since the next lines index the first box and would read past an empty vector.
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, kNoAlbum);
    EXPECT_EQ(boxes.Seen()[0].style, 16);
    // The whole list is compared, so one progress text before the error would already fail the
    // test.
    EXPECT_EQ(status.Texts(), std::vector<std::string>{Status(kNoAlbum)});
    EXPECT_EQ(FolderNames(ProgramFolderEntry("")), programFolderBefore);
  }
  // One check after the loop is enough: the request list is cleared in SetUp and not between the
  // cases.
  EXPECT_TRUE(PhotoRequests("none").empty());
}

// The stated count must match the number of photos in the list. Where it does not, the pass stops
// before making a folder or fetching anything, even though some photos are known.
TEST_F(AlbumPassTest, ACountThatDisagreesWithTheListShowsTheScrollBoxAndMakesNothing) {
  struct Case {
    std::string name;
    std::string count;
    int listed;
    bool withList;
  };
  // In the first case 5 is stated and 3 are listed. "x3" reads as 0, which also differs from 3,
  // and the twenty nines are far above the largest int, 2147483647, yet must end in the same box.
  const Case cases[] = {
      {"fewer listed than stated", "5", 3, true},
      {"no photo list", "2", 0, false},
      {"a count that begins with a letter reads as 0", "x3", 3, true},
      {"a negative count", "-3", 3, true},
      {"a count too large for an int", "99999999999999999999", 3, true},
  };
  int pageNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A number per case gives it its own page address, album name and photo paths, so the request
    // check below sees this case alone.
    const std::string id = "short-" + std::to_string(++pageNumber);
    ShowAlbum(id,
              AlbumPage(*site, "不完整"_gbk + id, c.count, PhotoPaths(id, c.listed), c.withList));
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/");
    ParseButton.Click();
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, kIncomplete);
    EXPECT_EQ(boxes.Seen()[0].style, 64);
    EXPECT_EQ(status.Texts(), std::vector<std::string>{Status(kIncomplete)});
    EXPECT_EQ(FolderNames(ProgramFolderEntry("")), programFolderBefore);
    EXPECT_TRUE(PhotoRequests(id).empty());
  }
}

// The count has two uses: its number is compared with the list, and its text goes unchanged into
// the folder name and the progress. With "003" the pass accepts 3 photos, makes a folder ending in
// _共003张 and shows 3/003.
TEST_F(AlbumPassTest, TheCountIsReadAsItsNumberAndShownAsThePageWroteIt) {
  struct Case {
    std::string count;
    int photos;
  };
  // Leading zeros, a leading space, a plus sign and full-width digits are accepted, and text after
  // the digits is ignored, so "2张" reads as 2. A count of 0 with an empty list is a complete
  // album: its folder is made and the pass ends as done.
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
    // Built from the count as written, not from the number, so spaces and full-width digits must
    // turn up in the folder name too.
    const std::string folder = AlbumFolderNamed("数量"_gbk + id + "_共"_gbk + c.count + "张"_gbk);
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/" + id + "/");
    ParseButton.Click();
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ExpectPhotosSaved(folder, photos);
    ASSERT_GE(status.Texts().size(), 1U);
    EXPECT_EQ(status.Texts().back(), kDone);
    // With no photos the done text may be the only one, and size() - 2 would wrap round. With 3
    // photos there are 3 progress texts and the done text, so index 2 is the last progress.
    if (c.photos > 0) {
      EXPECT_EQ(status.Texts()[status.Texts().size() - 2],
                Status("正在下载"_gbk + std::to_string(c.photos) + "/" + c.count));
    }
  }
}

// Follows a pass with nothing in its way and checks the order of its steps: progress text,
// request, saved file, done text, folder shown.
TEST_F(AlbumPassTest, SavesEveryPhotoInOrderAfterItsProgressTextAndShowsTheFolder) {
  // Markup inside the name and characters a file name may not hold become
  // underscores; 乗 and 亅 end in the bytes of \ and |, which stay.
  const std::string name = "乗/亅:<b>x</b>*?\"\\|"_gbk;
  // The tags come out in upper case with their signs replaced: the colon and <b> give __B_, then
  // </b> gives __B_ after the x. The five signs that follow add five more underscores, which makes
  // six at the end.
  const std::string safeName = "乗_亅__B_x__B______"_gbk;
  const std::vector<std::string> photos = PhotoPaths("full", 4);
  ShowAlbum("full", AlbumPage(*site, name, "4", photos));
  const std::string folder = AlbumFolderNamed(safeName + "_共4张"_gbk);
  // Taken as a baseline because the file manager's call list may already hold calls of earlier
  // tests.
  const std::size_t callsBefore = TheFileManager().Calls().size();

  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/full/");
  ParseButton.Click();

  EXPECT_TRUE(boxes.Seen().empty());
  // The exact order matters here: this pass fetches one photo after the other.
  EXPECT_EQ(PhotoRequests("full"), photos);
  ExpectPhotosSaved(folder, photos);
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "4.jpg"}));
  // The folder sits directly in the program directory: one new entry there.
  std::vector<std::string> after = FolderNames(ProgramFolderEntry(""));
  EXPECT_EQ(after.size(), programFolderBefore.size() + 1);

  // Four progress texts and the done text. The check is fatal because the loop below indexes the
  // entries.
  ASSERT_EQ(status.Entries().size(), 5U);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(status.Entries()[i].text, Status("正在下载"_gbk + std::to_string(i + 1) + "/4"));
    // When "1/4" appears no photo has been requested, and when "4/4" appears three have.
    EXPECT_EQ(status.Entries()[i].photosRequested, i)
        << "progress shows before the photo is fetched";
  }
  EXPECT_EQ(status.Entries()[4].text, kDone);

  const std::vector<ShowItemsCall> calls = TheFileManager().Calls();
  ASSERT_EQ(calls.size(), callsBefore + 1);
  // The folder is handed over as one file URI; the photos in it are not listed separately.
  EXPECT_EQ(calls.back().uris, std::vector<std::string>{FileUri(folder)});
}

// The presence of a numbered file decides, not its content: the four bytes written below are no
// photo, yet photo 2 is skipped and the file stays as it was.
TEST_F(AlbumPassTest, AnExistingPhotoIsNeitherFetchedNorOverwritten) {
  const std::vector<std::string> photos = PhotoPaths("kept", 3);
  ShowAlbum("kept", AlbumPage(*site, "保留"_gbk, "3", photos));
  const std::string folder = AlbumFolderNamed("保留_共3张"_gbk);
  std::filesystem::create_directory(folder);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the click.
  std::ofstream(folder + "/2.jpg") << "kept";

  ParseButton.Click();

  EXPECT_EQ(PhotoRequests("kept"), (std::vector<std::string>{photos[0], photos[2]}));
  EXPECT_EQ(FileBytes(folder + "/2.jpg"), "kept");
  EXPECT_EQ(FileBytes(folder + "/3.jpg"), AlbumSite::PhotoBytes(photos[2]));
}

// Photo 2 is held on the site so that the box changes at a known moment, in the middle of its
// download. A photo already on its way is still saved; the box decides about those after it.
TEST_F(AlbumPassTest, TheAutoDownloadBoxIsReadForEveryPhoto) {
  struct Case {
    std::string name;
    bool tickAgain;  // ticked again before photo 2 has arrived
    // Photos 1 and 2 when the box stays unticked, all 5 when it is ticked again in time.
    int saved;
  };
  const Case cases[] = {{"unticked during photo 2", false, 2},
                        {"unticked and ticked again", true, 5}};
  int albumNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves the box unticked, which would keep the second from fetching anything.
    AutoDownloadCheck.SetCheckState(1);
    const std::string id = "tick-" + std::to_string(++albumNumber);
    const std::vector<std::string> photos = PhotoPaths(id, 5);
    ShowAlbum(id, AlbumPage(*site, "勾选"_gbk + id, "5", photos));
    const std::string folder = AlbumFolderNamed("勾选"_gbk + id + "_共5张"_gbk);
    const std::string& held = photos[1];
    // Has to be set before the click, because the site decides about holding a photo when its
    // request arrives.
    site->Hold(held);
    // The action must run while the click below is still inside the pass, since that pass cannot
    // get beyond photo 2 until the photo is released. The path is captured as a copy.
    WhenReady([held] { return site->IsHeld(held); },
              [held, tickAgain = c.tickAgain] {
                AutoDownloadCheck.SetCheckState(0);
                if (tickAgain) AutoDownloadCheck.SetCheckState(1);
                // Released last, so the box has its final state before photo 2 can finish.
                site->Release(held);
              });
    StatusRecorder status(*site, "/p/" + id + "/");
    ParseButton.Click();

    EXPECT_EQ(PhotoRequests(id),
              std::vector<std::string>(photos.begin(), photos.begin() + c.saved));
    ExpectPhotosSaved(folder, std::vector<std::string>(photos.begin(), photos.begin() + c.saved));
    EXPECT_EQ(FolderNames(folder).size(), static_cast<std::size_t>(c.saved));
    // The progress runs to the end either way.
    ASSERT_EQ(status.Texts().size(), 6U);
    EXPECT_EQ(status.Texts()[4], Status("正在下载5/5"_gbk));
    EXPECT_EQ(status.Texts()[5], kDone);
  }

  // Ticked again, a later pass fetches only what the first one left out.
  AutoDownloadCheck.SetCheckState(1);
  // The browser still shows the second case's album, so the first one is opened again. Its page
  // and its folder with photos 1 and 2 are still there.
  ASSERT_TRUE(OpenPage(site->Address("/album/tick-1")));
  site->ClearRequests();
  ParseButton.Click();
  const std::vector<std::string> photos = PhotoPaths("tick-1", 5);
  // Photos 3 to 5, the ones skipped while the box was unticked.
  EXPECT_EQ(PhotoRequests("tick-1"), std::vector<std::string>(photos.begin() + 2, photos.end()));
  ExpectPhotosSaved(ProgramFolderEntry("勾选tick-1_共5张"_gbk), photos);
}

// A click during a download starts a second pass inside the first one. Both must finish, each
// showing the folder, without damaging the other's files.
TEST_F(AlbumPassTest, AClickDuringADownloadRunsANestedPassToItsEndFirst) {
  const std::vector<std::string> photos = PhotoPaths("nested", 4);
  ShowAlbum("nested", AlbumPage(*site, "嵌套"_gbk, "4", photos));
  const std::string folder = AlbumFolderNamed("嵌套_共4张"_gbk);
  // A hold catches only the first request for its path. The nested pass asks for photo 2 again
  // while the outer request waits, and is answered at once; otherwise neither pass could go on.
  site->Hold(photos[1]);
  std::vector<std::string> afterNestedPass;
  WhenReady([&] { return site->IsHeld(photos[1]); },
            [&] {
              ParseButton.Click();
              // Copied before the release, so it shows how far the nested pass came while the
              // outer one was still waiting.
              afterNestedPass = PhotoRequests("nested");
              site->Release(photos[1]);
            });
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/nested/");
  const std::size_t callsBefore = TheFileManager().Calls().size();
  ParseButton.Click();

  // The nested pass fetched 2, 3 and 4 while the outer one waited on 2; the
  // outer pass then found 3 and 4 on disk.
  EXPECT_EQ(afterNestedPass,
            (std::vector<std::string>{photos[0], photos[1], photos[1], photos[2], photos[3]}));
  // No request was added after the release, so the outer pass skipped photos 3 and 4.
  EXPECT_EQ(PhotoRequests("nested"), afterNestedPass);
  ExpectPhotosSaved(folder, photos);
  EXPECT_EQ(FolderNames(folder).size(), 4U);
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(status.Texts().back(), kDone);
  EXPECT_EQ(TheFileManager().Calls().size(), callsBefore + 2);
}

// Photos 2 to 5 each fail in a different way: an error page, an empty body, half a body and a
// refusal for a missing cookie. Photos 1 and 6 are whole, which shows that a failure does not stop
// the pass.
TEST_F(AlbumPassTest, FailedPhotosLeaveNoFileAreCountedAndTheNextPassFetchesThem) {
  const std::vector<std::string> photos = PhotoPaths("faulty", 6);
  site->SetAnswer(photos[1], AlbumSite::Answer::NotFound);
  site->SetAnswer(photos[2], AlbumSite::Answer::Empty);
  site->SetAnswer(photos[3], AlbumSite::Answer::CutShort);
  site->SetAnswer(photos[4], AlbumSite::Answer::NoCookie);
  ShowAlbum("faulty", AlbumPage(*site, "坏照片"_gbk, "6", photos));
  const std::string folder = AlbumFolderNamed("坏照片_共6张"_gbk);
  const std::size_t callsBefore = TheFileManager().Calls().size();
  {
    // The block ends the life of both helpers before the second pass, which gets new ones with
    // empty lists.
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/p/faulty/");
    ParseButton.Click();

    const std::string failed = "下载结束,有4张照片下载失败,再次点击解析相册可补下"_gbk;
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_EQ(boxes.Seen()[0].text, failed);
    EXPECT_EQ(boxes.Seen()[0].style, 64);
    EXPECT_EQ(status.Texts().back(), Status(failed));
    // The count of failures comes after the last progress text, which still reaches 6/6.
    EXPECT_EQ(status.Texts()[status.Texts().size() - 2], Status("正在下载6/6"_gbk));
    // Only the whole photos are there, and no temporary file is left behind.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"1.jpg", "6.jpg"}));
    // The folder is shown even though photos are missing from it.
    EXPECT_EQ(TheFileManager().Calls().size(), callsBefore + 1);
  }

  for (int i = 1; i <= 4; ++i) site->SetAnswer(photos[i], AlbumSite::Answer::Whole);
  site->ClearRequests();
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/p/faulty/");
  ParseButton.Click();
  EXPECT_TRUE(boxes.Seen().empty());
  EXPECT_EQ(PhotoRequests("faulty"),
            std::vector<std::string>(photos.begin() + 1, photos.end() - 1));
  ExpectPhotosSaved(folder, photos);
  EXPECT_EQ(FolderNames(folder).size(), 6U);
  EXPECT_EQ(status.Texts().back(), kDone);
}

TEST_F(AlbumPassTest, AFolderThatCannotBeMadeCountsEveryPhotoAsFailed) {
  // A name longer than a file name may be: the folder cannot be created.
  const std::string name(300, 'n');
  // Count and list agree, so the pass gets past the completeness check and fails at the folder.
  ShowAlbum("long", AlbumPage(*site, name, "2", PhotoPaths("long", 2)));
  MessageBoxAnswerer boxes;
  ParseButton.Click();
  EXPECT_TRUE(PhotoRequests("long").empty()) << "a photo with nowhere to go is not fetched";
  ASSERT_EQ(boxes.Seen().size(), 1U);
  EXPECT_EQ(boxes.Seen()[0].text, "下载结束,有2张照片下载失败,再次点击解析相册可补下"_gbk);
  // No recorder is used here; the bar itself is read for the text that remains after the pass.
  EXPECT_EQ(StatusBar.StatusText(), Status(boxes.Seen()[0].text));
  EXPECT_EQ(FolderNames(ProgramFolderEntry("")), programFolderBefore);
}

// The site refuses these photos without its session cookie. The cookie is HttpOnly, so scripts in
// the page cannot read it and it has to come from the browser's cookie store.
TEST_F(AlbumPassTest, PhotosForSignedInMembersComeWithTheBrowsersSession) {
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
    for (const std::string& photo : photos) site->SetAnswer(photo, AlbumSite::Answer::NoCookie);
    // Added directly, because ShowAlbum has no parameter for a cookie. Opening the page is what
    // puts the cookie into the browser.
    site->AddPage("/album/" + c.album, AlbumPage(*site, "私密"_gbk + c.album, "2", photos), "gbk",
                  std::string(AlbumSite::kSessionCookie) + "; Path=" + c.cookiePath + "; HttpOnly");
    ASSERT_TRUE(OpenPage(site->Address("/album/" + c.album)));
    const std::string folder = AlbumFolderNamed("私密"_gbk + c.album + "_共2张"_gbk);
    MessageBoxAnswerer boxes;
    ParseButton.Click();
    // A refused photo would be counted as failed and show a box.
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectPhotosSaved(folder, photos);
  }
}

}  // namespace
