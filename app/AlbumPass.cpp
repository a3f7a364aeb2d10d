#include "app/AlbumPass.h"

#include <set>
#include <string>
#include <string_view>

#include "app/AddressBar.h"
#include "app/AlbumFolder.h"
#include "app/AlbumLocation.h"
#include "app/AutoScroll.h"
#include "app/FolderOpener.h"
#include "app/MainForm.h"
#include "app/PassAnnouncement.h"
#include "app/PhotoCount.h"
#include "app/Text.h"
#include "app/TextBetween.h"
#include "http/CookieStore.h"
#include "http/HttpFetch.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/GbkLiteral.h"
#include "platform/MessageBox.h"

namespace {

constexpr char kPhotoListLeft[] = "<DIV id=photo-list>";
constexpr char kPhotoListRight[] = "</A></SPAN></DIV></DIV></DIV>";
constexpr char kAddressLeft[] = "\"url\":\"";
constexpr char kAddressRight[] = "\",\"";
constexpr char kCountLeft[] = "id=album-count>";
constexpr char kNameLeft[] = "id=album-name>";
constexpr char kValueRight[] = "</SPAN>";

const std::string kNoAlbumMessage = "好像没有选择相册吧? 选择一个相册再试试?"_gbk;
const std::string kIncompleteMessage =
    "好像解析的照片数量不够完整,请把滚动条拉到最下方再解析相册"_gbk;

// Events run during every wait of the pass; once the window is gone its
// controls are inert and the pass has nobody left to work for.
bool WindowClosed() { return platform::QuitRequested(); }

// Shows a problem in a message box and then on the status line.
void ReportProblem(std::string_view message, int style) {
  platform::ShowMessageBox(message, style);
  if (WindowClosed()) return;
  SetStatus(message);
}

// The part of an address that the cookies of its folder apply to: up to and
// including the last '/' of its path, without query or fragment.
std::string_view CookieScope(std::string_view address) {
  const std::size_t pathEnd = address.find_first_of("?#");
  const std::string_view path = address.substr(0, pathEnd);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(0, slash + 1);
}

// Gives the fetch the browser's cookies for every photo folder of the album,
// so that photos the signed-in user sees in the browser come with the
// user's session. False when the window closed meanwhile.
bool ShareBrowserCookies(const TextArray& addresses) {
  std::set<std::string_view> scopes;
  for (const std::string& address : addresses) scopes.insert(CookieScope(address));
  for (std::string_view scope : scopes) {
    http::AddCookies(BrowserView.CookiesFor(scope));
    if (WindowClosed()) return false;
  }
  return true;
}

// Success of a fetch is only a whole 2xx body: an error page, an empty body
// or a transfer cut short is not the photo.
bool IsWholePhoto(const http::ByteData& data, const http::FetchOutcome& outcome) {
  return outcome.status >= 200 && outcome.status < 300 && outcome.complete && !data.empty();
}

enum class PhotoResult { Saved, Failed, WindowClosed };

// Fetches one photo and writes it under its name only when it arrived whole,
// so that a failure leaves no file and the next pass fetches it again.
PhotoResult DownloadPhoto(const std::string& address, const std::string& photoFile) {
  http::FetchOutcome outcome;
  http::FetchOptions options;
  options.outcomeOut = &outcome;
  const http::ByteData data = http::HttpFetch(address, options);
  if (WindowClosed()) return PhotoResult::WindowClosed;
  if (!IsWholePhoto(data, outcome)) return PhotoResult::Failed;
  return platform::WriteFileAtomically(photoFile, data) ? PhotoResult::Saved : PhotoResult::Failed;
}

// Reads the page BrowserView shows and cuts out the photo addresses, the
// count text and the album name; returns the number of addresses found.
int ReadAlbumPage(std::string& page, TextArray& addresses, std::string& countText,
                  std::string& albumName) {
  page = BrowserView.ReadBodyMarkup();
  if (WindowClosed()) return 0;

  const std::string photoList = TextBetween(page, kPhotoListLeft, kPhotoListRight, 0, false);
  const int found = AllTextsBetween(photoList, kAddressLeft, kAddressRight, addresses);
  countText = TextBetween(page, kCountLeft, kValueRight, 0, false);
  albumName = TextBetween(page, kNameLeft, kValueRight, 0, false);
  return found;
}

}  // namespace

void ParseAndDownloadAlbum() {
  TextArray addresses;
  std::string page, countText, albumName;
  int found = ReadAlbumPage(page, addresses, countText, albumName);
  if (WindowClosed()) return;
  found = ScrollAlbumToEnd(albumName, countText, found,
                           [&] { return ReadAlbumPage(page, addresses, countText, albumName); });
  if (WindowClosed()) return;

  if (CompareTexts(page, "") == 0 || CompareTexts(albumName, "") == 0 ||
      CompareTexts(countText, "") == 0) {
    ReportProblem(kNoAlbumMessage, platform::kMessageBoxError);
    return;
  }
  if (ReadPhotoCount(countText) != found) {
    ReportProblem(kIncompleteMessage, platform::kMessageBoxInformation);
    return;
  }

  const std::string folder = AlbumFolder(EnsureAlbumRoot(), albumName, countText);
  if (!platform::PathExists(folder)) platform::CreateFolder(folder);
  const bool folderReady = platform::PathExists(folder);
  if (!ShareBrowserCookies(addresses)) return;

  int failed = 0, fetched = 0;
  const int photoCount = ElementCount(addresses);
  for (int number = 1; number <= photoCount; ++number) {
    SetStatus(JoinTexts("正在下载"_gbk, std::to_string(number), "/", countText));
    if (AutoDownloadCheck.CheckState() != 1) continue;
    const std::string photoFile = PhotoFile(folder, number);
    if (platform::PathExists(photoFile)) continue;
    if (!folderReady) {
      ++failed;
      continue;
    }
    const PhotoResult result = DownloadPhoto(std::string(addresses.Element(number)), photoFile);
    if (result == PhotoResult::WindowClosed) return;
    ++fetched;
    if (result == PhotoResult::Failed) ++failed;
  }

  AnnouncePassEnd(albumName, fetched, failed);
  if (failed == 0) {
    SetStatus("下载完成"_gbk);
  } else {
    ReportProblem(JoinTexts("下载结束,有"_gbk, std::to_string(failed),
                            "张照片下载失败,再次点击解析相册可补下"_gbk),
                  platform::kMessageBoxInformation);
    if (WindowClosed()) return;
  }
  if (OpenFolderCheck.CheckState() == 1) {
    OpenFolderAndSelect(JoinTexts(folder, platform::kPathSeparatorText), false);
  }
}
