// The album record through whole passes: what it holds, photos that moved in
// the album, an album that grew, photo dates, the cookies of several photo
// folders, and hosts that crawl.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/album/AlbumRecord.h"
#include "app/photo/RetryPolicy.h"
#include "app/window/MainForm.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/support/AlbumJobFixture.h"
#include "tests/support/AlbumSite.h"
#include "text/Text.h"

namespace {

// The frame the status bar puts around a message, written in UTF-8 and turned into GBK by the
// literal suffix.
std::string Status(const std::string& message) { return "状态："_gbk + message + ";"; }

// Gives the digest as 64 lowercase hex digits. The length is passed along, so zero bytes in a
// photo do not end the data early, and GLib's string is copied before it is freed.
std::string Sha256Hex(const std::string& bytes) {
  gchar* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = hex;
  g_free(hex);
  return text;
}

// Every file under a folder (UTF-8 paths relative to it) with its bytes.
std::map<std::string, std::string> FolderContent(const std::string& folder) {
  // A map sorted by path makes two snapshots comparable with ==, whatever order the directory is
  // read in.
  std::map<std::string, std::string> content;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Subfolders themselves are left out, so an empty one does not show in the result.
    if (entry.is_regular_file()) {
      content[std::filesystem::relative(entry.path(), folder).string()] =
          FileBytes(entry.path().string());
    }
  }
  return content;
}

// The site comes from the base fixture and outlives a single test, so album ids must differ
// between tests. The folders a test makes are its own and go when it ends.
class AlbumRecordJobTest : public AlbumWindowTest {
protected:
  // Download is on and showing the folder is off, since these tests look at files, records and
  // texts and not at the file manager.
  void SetUp() override {
    AutoDownloadCheck.SetCheckState(1);
    OpenFolderCheck.SetCheckState(0);
    site->ClearRequests();
  }
  void TearDown() override {
    // Ticked here as well, because the crawl test unticks the box and may end early on a fatal
    // check.
    AutoDownloadCheck.SetCheckState(1);
    for (const std::string& folder : madeFolders) std::filesystem::remove_all(folder);
  }

  // Serves an album page at /album/<id> and opens it in the browser.
  void ShowAlbum(const std::string& id, const std::string& page) {
    // Adding a page under an id already in use replaces it, which is how tests change an album
    // between two passes.
    site->AddPage("/album/" + id, page, "gbk");
    ASSERT_TRUE(OpenPage(site->Address("/album/" + id)));
  }

  // The UTF-8 path of the album folder with the given GBK name, removed after the test.
  std::string AlbumFolderNamed(const std::string& gbkName) {
    // Registered before the folder exists, so it is removed even if the test stops early.
    madeFolders.push_back(AlbumRootEntry(gbkName));
    return madeFolders.back();
  }

  // Lists requests in order of arrival. Photos may be fetched side by side, so tests expecting
  // more than one photo sort the result first.
  std::vector<std::string> PhotoRequests(const std::string& album) const {
    std::vector<std::string> photos;
    for (const std::string& path : site->RequestedPaths()) {
      if (path.starts_with("/p/" + album + "/")) photos.push_back(path);
    }
    return photos;
  }

  // The file number is the place in the list plus one. Comparing with == inside EXPECT_TRUE keeps
  // the binary bytes out of the failure text.
  static void ExpectPhotosSaved(const std::string& folder, const std::vector<std::string>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      EXPECT_TRUE(FileBytes(folder + "/" + std::to_string(i + 1) + ".jpg") ==
                  AlbumSite::PhotoBytes(paths[i]));
    }
  }

  // Parses the record file straight from the album folder. The result is empty when the text is
  // not a usable record, so callers check it before reading a field.
  static std::optional<AlbumRecord> RecordOf(const std::string& folder) {
    return ParseRecordText(FileBytes(folder + "/" + std::string(kAlbumRecordName)));
  }

  std::vector<std::string> madeFolders;
};

// Covers three photos: one with a valid date, one with no date header and one with a text that is
// no date.
TEST_F(AlbumRecordJobTest, TheRecordNamesEveryPhotoAndEachFileIsDatedByItsLastModified) {
  const std::vector<std::string> photos = PhotoPaths("rec", 3);
  site->SetLastModified(photos[0], "Sun, 06 Nov 1994 08:49:37 GMT");
  site->SetLastModified(photos[2], "not a date");
  ShowAlbum("rec", AlbumPage(*site, "记录"_gbk, "3", photos));
  const std::string folder = AlbumFolderNamed("记录_共3张"_gbk);
  ASSERT_TRUE(ClickAndWait());

  const std::optional<AlbumRecord> record = RecordOf(folder);
  ASSERT_TRUE(record) << "a whole record of the program's own format";
  EXPECT_EQ(record->pageAddress, site->Address("/album/rec"));
  EXPECT_EQ(record->albumName, "记录"_gbk);
  EXPECT_EQ(record->countText, "3");
  // The record keeps the header's text as it was sent, including the one that cannot be read as a
  // date, and an empty text where there was none.
  const std::string lastModified[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "", "not a date"};
  ASSERT_EQ(record->photos.size(), 3U);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const std::string bytes = FileBytes(folder + "/" + std::to_string(i + 1) + ".jpg");
    EXPECT_EQ(bytes, AlbumSite::PhotoBytes(photos[i]));
    const RecordedPhoto& photo = record->photos[i];
    EXPECT_EQ(photo.number, i + 1);
    EXPECT_EQ(photo.address, site->Address(photos[i]));
    EXPECT_EQ(photo.bytes, static_cast<std::int64_t>(bytes.size()));
    // The digest is computed from the file on disk, so the record, the saved file and the site's
    // bytes must all agree.
    EXPECT_EQ(photo.sha256, Sha256Hex(bytes));
    EXPECT_EQ(photo.lastModified, lastModified[i]);
  }
  struct stat first {};
  ASSERT_EQ(stat((folder + "/1.jpg").c_str(), &first), 0);
  // 6 November 1994, 08:49:37 UTC, in seconds since 1970.
  EXPECT_EQ(first.st_mtime, 784111777);
  // Without a date the file keeps the time it was written.
  for (const char* name : {"/2.jpg", "/3.jpg"}) {
    SCOPED_TRACE(name);
    struct stat other {};
    ASSERT_EQ(stat((folder + name).c_str(), &other), 0);
    // g_get_real_time counts microseconds, so it is divided down to seconds; the file must be less
    // than ten minutes old.
    EXPECT_GT(other.st_mtime, g_get_real_time() / 1000000 - 600);
  }
}

// After the first pass the record ties each file to its address. The second pass uses that to
// rename files whose photo has a new number, rather than fetching them again or trusting the
// numbers.
TEST_F(AlbumRecordJobTest, PhotosThatMovedInTheAlbumAreRenamedAndARemovedOneIsKeptAside) {
  const std::vector<std::string> before = PhotoPaths("order", 4);
  ShowAlbum("order", AlbumPage(*site, "重排"_gbk, "4", before));
  const std::string folder = AlbumFolderNamed("重排_共4张"_gbk);
  ASSERT_TRUE(ClickAndWait());
  ExpectPhotosSaved(folder, before);

  // Photos 1 and 2 swap, 3 is gone, 4 moves up and a new one comes last.
  const std::vector<std::string> after = {before[1], before[0], before[3], "/p/order/5.jpg"};
  // The count is still 4, so the album keeps its folder name and the second pass works in the
  // folder of the first.
  ShowAlbum("order", AlbumPage(*site, "重排"_gbk, "4", after));
  // From here on the list holds the second pass's requests alone.
  site->ClearRequests();
  StatusRecorder status(*site, "/p/order/");
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());

  EXPECT_TRUE(boxes.Seen().empty());
  // Only the new photo is fetched. The three others come from disk, although two of them had to
  // trade names without either overwriting the other.
  EXPECT_EQ(PhotoRequests("order"), std::vector<std::string>{after[3]});
  ExpectPhotosSaved(folder, after);
  const std::string aside = folder + "/" + platform::GbkToUtf8("不在相册中的照片"_gbk);
  const std::map<std::string, std::string> kept = FolderContent(aside);
  ASSERT_EQ(kept.size(), 1U);
  // Only the bytes are compared, so the name the photo gets in the subfolder is left open here.
  EXPECT_TRUE(kept.begin()->second == AlbumSite::PhotoBytes(before[2]));
  // The three moves are 2 to 1, 1 to 2 and 4 to 3. The same words appear near the start and again
  // in the closing text.
  const std::string words = "3张照片换了位置,1张已不在相册中"_gbk;
  ASSERT_GE(status.Texts().size(), 2U);
  EXPECT_EQ(status.Texts()[0], Status("正在读取页面"_gbk));
  EXPECT_EQ(status.Texts()[1], Status(words));
  EXPECT_EQ(status.Texts().back(), Status("“重排”下载完成,新下载1张,共4张 "_gbk + words +
                                          " 相册目录: "_gbk + platform::Utf8ToGbk(folder)));
  const std::optional<AlbumRecord> record = RecordOf(folder);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->photos.size(), 4U);
  // The record must follow the new order too, or a third pass would move the files wrongly.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(record->photos[i].address, site->Address(after[i]));
}

// Photos 5 and 6 leave the album and new ones take their numbers, while files block the subfolder
// the old ones would move to. Losing an old photo is the one outcome that is not allowed.
TEST_F(AlbumRecordJobTest, PhotosNoLongerListedAreNeverWrittenOverWhereverTheyCanGo) {
  struct Case {
    const char* name;
    int namesTaken;  // names of the subfolder taken by files
  };
  // With the first name taken the photos go beside it; with every name taken
  // they stay, and their numbers' new photos are neither fetched nor saved.
  const Case cases[] = {{"a file named as the subfolder", 1}, {"every name taken", 20}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "aside" + std::to_string(++round);
    const std::vector<std::string> before = PhotoPaths(id, 6);
    const std::string name = "挪开"_gbk + id;
    ShowAlbum(id, AlbumPage(*site, name, "6", before));
    const std::string folder = AlbumFolderNamed(name + "_共6张"_gbk);
    ASSERT_TRUE(ClickAndWait());
    const std::string aside = platform::GbkToUtf8("不在相册中的照片"_gbk);
    for (int i = 1; i <= c.namesTaken; ++i) {
      // The first name is the plain one, the others add a space and a number, from " 2" up to "
      // 20".
      const std::string taken = i == 1 ? aside : JoinTexts(aside, " ", std::to_string(i));
      std::ofstream(JoinTexts(folder, "/", taken)) << "a file of the user's";
    }

    // Photos 1 and 2 swap, 3 and 4 stay, and two new photos take the places of 5 and 6.
    const std::vector<std::string> after = {
        before[1], before[0], before[2], before[3], "/p/" + id + "/7.jpg", "/p/" + id + "/8.jpg"};
    ShowAlbum(id, AlbumPage(*site, name, "6", after));
    site->ClearRequests();
    MessageBoxAnswerer boxes;
    ASSERT_TRUE(ClickAndWait());

    const bool stuck = c.namesTaken == 20;
    std::vector<std::string> fetched = PhotoRequests(id);
    // Sorted because the two new photos may be requested in either order.
    std::sort(fetched.begin(), fetched.end());
    const std::vector<std::string> fresh = {after[4], after[5]};
    EXPECT_EQ(fetched, stuck ? std::vector<std::string>() : fresh);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i + 1);
      // When nothing can be moved aside, numbers 5 and 6 still hold their old photos. Numbers 1 to
      // 4 have the new order in both cases, so the swap goes ahead all the same.
      const std::string& photo = stuck && i >= 4 ? before[i] : after[i];
      EXPECT_TRUE(FileBytes(folder + "/" + std::to_string(i + 1) + ".jpg") ==
                  AlbumSite::PhotoBytes(photo));
    }
    if (stuck) {
      ASSERT_EQ(boxes.Seen().size(), 1U) << "the end says what could not be saved";
      EXPECT_NE(boxes.Seen()[0].text.find("照片5、6未下载:原有的文件无法移开"_gbk),
                std::string::npos)
          << platform::GbkToUtf8(boxes.Seen()[0].text);
    } else {
      EXPECT_TRUE(boxes.Seen().empty());
      const std::map<std::string, std::string> kept =
          FolderContent(JoinTexts(folder, "/", aside, " 2"));
      ASSERT_EQ(kept.size(), 2U);
      // In the subfolder the photos keep the numbers they had in the album.
      EXPECT_TRUE(kept.at("5.jpg") == AlbumSite::PhotoBytes(before[4]));
      EXPECT_TRUE(kept.at("6.jpg") == AlbumSite::PhotoBytes(before[5]));
    }
  }
}

// A record with version 2 cannot be used, so the pass falls back on file names: 1.jpg counts as
// photo 1, and the other two are fetched.
TEST_F(AlbumRecordJobTest, ARecordOfANewerVersionIsLeftAsItIsAndTheFolderGoesByItsNames) {
  const std::vector<std::string> photos = PhotoPaths("newer", 3);
  ShowAlbum("newer", AlbumPage(*site, "新版"_gbk, "3", photos));
  const std::string folder = AlbumFolderNamed("新版_共3张"_gbk);
  std::filesystem::create_directories(folder);
  const std::string record = folder + "/" + std::string(kAlbumRecordName);
  const std::string newer = "{\"format\": \"vantoro-album\", \"version\": 2, \"photos\": []}";
  // The record and the photo are written before the pass and closed at the end of their
  // statements, so the pass finds a folder that looks already used.
  std::ofstream(record, std::ios::binary) << newer;
  std::ofstream(folder + "/1.jpg", std::ios::binary) << AlbumSite::PhotoBytes(photos[0]);
  site->ClearRequests();
  StatusRecorder status(*site, "/p/newer/");
  ASSERT_TRUE(ClickAndWait());

  // Fetched side by side: in either order.
  std::vector<std::string> requested = PhotoRequests("newer");
  std::sort(requested.begin(), requested.end());
  EXPECT_EQ(requested, (std::vector<std::string>{photos[1], photos[2]}));
  ExpectPhotosSaved(folder, photos);
  EXPECT_EQ(FileBytes(record), newer) << "never overwritten, also not as photos are saved";
  ASSERT_FALSE(status.Texts().empty());
  EXPECT_NE(status.Texts().back().find("无法使用"_gbk), std::string::npos) << "the end says so";
}

// The count is part of the folder name, so an album going from 30 to 32 photos gets a new folder.
// The pass fills it from the older folder and fetches what is missing there.
TEST_F(AlbumRecordJobTest, AnAlbumThatGrewTakesItsOlderFolderPhotosAndFetchesOnlyTheNewOnes) {
  const std::vector<std::string> older = PhotoPaths("grown", 30);
  ShowAlbum("grown", AlbumPage(*site, "长大"_gbk, "30", older));
  const std::string olderFolder = AlbumFolderNamed("长大_共30张"_gbk);
  ASSERT_TRUE(ClickAndWait());
  // A snapshot of names and bytes, compared after the second pass to show that the older folder
  // was read but not changed.
  const std::map<std::string, std::string> olderContent = FolderContent(olderFolder);
  ASSERT_EQ(olderContent.size(), 31U) << "30 photos and the record";

  // One new photo in front, one at the end.
  std::vector<std::string> grown = {"/p/grown/new-first.jpg"};
  // The photo in front shifts all the others by one: old photo 1 becomes 2 and old photo 30
  // becomes 31. Matching by number would therefore give wrong files.
  grown.insert(grown.end(), older.begin(), older.end());
  grown.emplace_back("/p/grown/new-last.jpg");
  ShowAlbum("grown", AlbumPage(*site, "长大"_gbk, "32", grown));
  const std::string folder = AlbumFolderNamed("长大_共32张"_gbk);
  site->ClearRequests();
  StatusRecorder status(*site, "/p/grown/");
  ASSERT_TRUE(ClickAndWait());

  // Fetched side by side, in either order.
  std::vector<std::string> fetched = PhotoRequests("grown");
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{grown.front(), grown.back()}));
  ExpectPhotosSaved(folder, grown);
  // The photos were not moved out of the older folder, and its record is unchanged as well.
  EXPECT_EQ(FolderContent(olderFolder), olderContent);
  const std::optional<AlbumRecord> record = RecordOf(folder);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->photos.size(), 32U);
  EXPECT_EQ(record->countText, "32");
  const std::string words = "已有30张,新照片2张"_gbk;
  ASSERT_GE(status.Texts().size(), 2U);
  EXPECT_EQ(status.Texts()[0], Status("正在读取页面"_gbk));
  EXPECT_EQ(status.Texts()[1], Status(words));
  EXPECT_EQ(status.Texts().back(), Status("“长大”下载完成,新下载2张,共32张 "_gbk + words +
                                          " 相册目录: "_gbk + platform::Utf8ToGbk(folder)));
}

// The list goes from one folder to the other and back, and each folder demands its own cookie.
// Cookies looked up once for the page or for the first photo would leave at least one photo
// refused.
TEST_F(AlbumRecordJobTest, PhotosInFoldersWithCookiesOfTheirOwnComeWithEachFoldersCookies) {
  const std::vector<std::string> photos = {"/p/two-a/1.jpg", "/p/two-b/1.jpg", "/p/two-a/2.jpg"};
  site->RequireCookie(photos[0], "fa=one");
  site->RequireCookie(photos[2], "fa=one");
  site->RequireCookie(photos[1], "fb=two");
  // Each folder's cookie is set by a page of its own, and is sent only with
  // requests into that folder.
  site->AddPage("/p/two-a/set", "<html><body>a</body></html>", "utf-8",
                "fa=one; Path=/p/two-a/; HttpOnly");
  // Visiting this page stores the first folder's cookie in the browser before the album is opened.
  ASSERT_TRUE(OpenPage(site->Address("/p/two-a/set")));
  // The album page sets the second folder's cookie. Its path does not cover the album page itself,
  // so the cookie has to be looked up by the photo's address.
  site->AddPage("/album/two", AlbumPage(*site, "两处"_gbk, "3", photos), "gbk",
                "fb=two; Path=/p/two-b/; HttpOnly");
  ASSERT_TRUE(OpenPage(site->Address("/album/two")));
  const std::string folder = AlbumFolderNamed("两处_共3张"_gbk);
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());
  // A photo refused for lack of its cookie would show up as a failure in a box.
  EXPECT_TRUE(boxes.Seen().empty());
  ExpectPhotosSaved(folder, photos);
}

// The rule of the photo fetch, with its times shortened for the test.
TEST_F(AlbumRecordJobTest, AHostThatCrawlsIsGivenUpByThePhotoStallRule) {
  // The same factor shortens the rule's times and the pace of the site, so their proportions stay
  // those of the full-length rule.
  const double scale = StallScale();
  ASSERT_LT(scale, 1.0) << "VANTORO_TEST_STALL_SCALE shortens the rule's times for this test";
  // Cuts to whole milliseconds: at a scale of 0.1, 20000 becomes 2000.
  const auto scaled = [scale](int ms) { return static_cast<int>(ms * scale); };
  struct Case {
    const char* name;
    std::size_t bytes;
    int everyMs;
    int givenUpAfterMs, givenUpByMs;  // after the try's start
  };
  // In the first case 30 s hold at most two lots, 800 bytes. In the second each 30 s bring at
  // least 2048 bytes, so only the average gives the host away: about 6 KB in 60 s is near 0.1
  // KB/s.
  const Case cases[] = {
      // Fewer than 1 KB in 30 s.
      {"400 bytes every 20 s", 400, scaled(20000), scaled(25000), scaled(45000)},
      // 1 KB in every 30 s, but far below 4 KB/s on average after 60 s.
      {"2 KB every 29 s", 2048, scaled(29000), scaled(55000), scaled(70000)},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string album = "crawl" + std::to_string(++round);
    const std::vector<std::string> photos = PhotoPaths(album, 1);
    // A host that is never given up closes a few seconds after it should have been.
    site->SetPace(photos[0], c.bytes, c.everyMs, c.givenUpByMs + 3000);
    ShowAlbum(album, AlbumPage(*site, "慢"_gbk + album, "1", photos));
    // Called only to have the folder removed after the test.
    AlbumFolderNamed("慢"_gbk + album + "_共1张"_gbk);
    MessageBoxAnswerer boxes;
    // The second try shows when the first ended; then no more tries.
    WhenReady([&] { return site->Arrivals(photos[0]).size() >= 2; },
              [] { AutoDownloadCheck.SetCheckState(0); });
    ASSERT_TRUE(ClickAndWait());
    // The next case needs the box ticked to start its download.
    AutoDownloadCheck.SetCheckState(1);
    const std::vector<std::int64_t> arrivals = site->Arrivals(photos[0]);
    ASSERT_GE(arrivals.size(), 2U);
    // The retry wait between the tries is 50 ms at the tests' retry scale.
    const std::int64_t tookMs = arrivals[1] - arrivals[0];
    EXPECT_GE(tookMs, c.givenUpAfterMs);
    // The extra half second is not scaled; it leaves room for the wait between the tries and for a
    // busy machine.
    EXPECT_LE(tookMs, c.givenUpByMs + 500);
    ASSERT_EQ(boxes.Seen().size(), 1U);
    EXPECT_NE(boxes.Seen()[0].text.find("超时"_gbk), std::string::npos);
  }
}

}  // namespace
