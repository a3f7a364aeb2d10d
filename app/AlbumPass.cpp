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
#include "app/PassReport.h"
#include "app/PhotoCount.h"
#include "app/PhotoDownload.h"
#include "app/RetryPolicy.h"
#include "app/Text.h"
#include "app/TextBetween.h"
#include "http/CookieStore.h"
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

// The photo files that a pass is fetching at this moment: a nested pass
// leaves them to the pass that fetches them.
std::set<std::string>& PhotosInFlight() {
  static std::set<std::string> inFlight;
  return inFlight;
}

// Marks one photo file as in flight for as long as it lives.
class InFlight {
public:
  explicit InFlight(const std::string& photoFile) : photoFile_(photoFile) {
    PhotosInFlight().insert(photoFile_);
  }
  ~InFlight() { PhotosInFlight().erase(photoFile_); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

private:
  std::string photoFile_;
};

// How many passes run at this moment, nested in each other; only the
// outermost one asks the file manager to show its folder.
int runningPasses = 0;

class RunningPass {
public:
  RunningPass() { ++runningPasses; }
  ~RunningPass() { --runningPasses; }
  RunningPass(const RunningPass&) = delete;
  RunningPass& operator=(const RunningPass&) = delete;
  bool Outermost() const { return runningPasses == 1; }
};

// After this many photos in a row failed with all their tries, the host is
// taken for down and each later photo gets one try until one is saved.
constexpr int kFailuresBeforeOneTry = 5;

// A photo is fetched when its file is missing or holds no byte (an older
// version of the program left empty files for failed photos).
bool PhotoIsSaved(const std::string& photoFile) {
  return platform::PathExists(photoFile) && platform::FileSize(photoFile) != 0;
}

// Fetches every photo not yet saved while AutoDownloadCheck is ticked,
// showing the progress of each; the folder is ready.
void DownloadPhotos(const TextArray& addresses, const std::string& countText,
                    AlbumPassResult& result) {
  int failuresInARow = 0;
  const int photoCount = ElementCount(addresses);
  for (int number = 1; number <= photoCount; ++number) {
    SetStatus(JoinTexts("正在下载"_gbk, std::to_string(number), "/", countText));
    if (AutoDownloadCheck.CheckState() != 1) continue;
    const std::string photoFile = PhotoFile(result.folder, number);
    if (PhotoIsSaved(photoFile) || PhotosInFlight().contains(photoFile)) continue;
    const InFlight inFlight(photoFile);
    const int tries = failuresInARow >= kFailuresBeforeOneTry ? 1 : kPhotoTries;
    const DownloadResult download =
        DownloadPhoto(std::string(addresses.Element(number)), photoFile, tries,
                      [] { return !WindowClosed() && AutoDownloadCheck.CheckState() == 1; });
    if (download.end == DownloadEnd::WindowClosed) {
      result.windowClosed = true;
      return;
    }
    if (download.end == DownloadEnd::Saved) {
      ++result.saved;
      failuresInARow = 0;
    } else {
      result.AddFailure(download.cause);
      ++failuresInARow;
    }
  }
}

// The pass's last words: the outcome on the status line, a folder problem
// or the failures also in a message box, then the folder shown when
// OpenFolderCheck is ticked.
void ShowPassEnd(const AlbumPassResult& result, const RunningPass& pass) {
  if (!result.folderProblem.empty()) {
    ReportProblem(FolderProblemMessage(result.folder, result.folderProblem),
                  platform::kMessageBoxError);
    return;
  }
  const std::string outcome = result.failed == 0 ? "下载完成"_gbk : FailureMessage(result);
  AnnouncePassEnd(result.albumName, result.saved + result.failed, outcome);
  if (result.failed == 0) {
    SetStatus(outcome);
  } else {
    platform::ShowMessageBox(outcome, platform::kMessageBoxInformation);
    if (WindowClosed()) return;
    SetStatus(OneLine(outcome));
  }
  if (pass.Outermost() && OpenFolderCheck.CheckState() == 1) {
    OpenFolderAndSelect(JoinTexts(result.folder, platform::kPathSeparatorText), false);
  }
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
  // Counted from the click on, so that a pass started while this one reads
  // the page knows that it runs inside another.
  const RunningPass pass;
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

  AlbumPassResult result;
  result.albumName = albumName;
  result.folder = AlbumFolder(EnsureAlbumRoot(), albumName, countText);
  result.folderProblem = platform::PrepareFolder(result.folder);
  if (result.folderProblem.empty()) {
    platform::RemoveLeftoverTemporaryFiles(result.folder);
    if (!ShareBrowserCookies(addresses)) return;
    DownloadPhotos(addresses, countText, result);
    if (result.windowClosed) return;
  }
  ShowPassEnd(result, pass);
}
