#include "app/AlbumJob.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "app/AddressBar.h"
#include "app/AlbumFolder.h"
#include "app/EnvironmentSetting.h"
#include "app/FolderOpener.h"
#include "app/HttpDate.h"
#include "app/MainForm.h"
#include "app/PassAnnouncement.h"
#include "app/RetryPolicy.h"
#include "app/Text.h"
#include "http/CookieStore.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/GbkLiteral.h"
#include "platform/MessageBox.h"

namespace {

// After this many photos in a row failed with all their tries, the host is
// taken for down and each later photo gets one try until one is saved.
constexpr int kFailuresBeforeOneTry = 5;

// The part of an address that the cookies of its folder apply to: up to and
// including the last '/' of its path, without query or fragment.
std::string_view CookieScope(std::string_view address) {
  const std::size_t pathEnd = address.find_first_of("?#");
  const std::string_view path = address.substr(0, pathEnd);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(0, slash + 1);
}

// True when VANTORO_BENCH_NO_RECORD=1: the record is left as the squaring
// wrote it, for a benchmark that weighs the record's writes. Read once.
bool RecordWritesOff() {
  static const bool off = IntegerSetting("VANTORO_BENCH_NO_RECORD", {0, 1}, 0) == 1;
  return off;
}

// The folder that holds `albumFolder`.
std::string ParentFolder(const std::string& albumFolder) {
  const std::size_t slash = albumFolder.rfind(platform::kPathSeparator);
  return slash == std::string::npos ? std::string(".") : albumFolder.substr(0, slash);
}

}  // namespace

AlbumJob::AlbumJob(AlbumPage page, std::string folder, Hooks hooks)
    : page_(std::move(page)), folder_(std::move(folder)), hooks_(std::move(hooks)) {}

AlbumJob::~AlbumJob() { Cancel(); }

void AlbumJob::Start() {
  if (state_ != State::Waiting) return;
  state_ = State::Preparing;
  result_.albumName = page_.albumName;
  result_.folder = folder_;
  result_.folderProblem = platform::PrepareFolder(folder_);
  if (!result_.folderProblem.empty()) {
    End();
    return;
  }
  platform::RemoveLeftoverTemporaryFiles(folder_);
  AlbumRecord album{page_.address, page_.albumName, page_.countText, {}};
  std::vector<std::string> addresses;
  for (int number = 1; number <= page_.addresses.Count(); ++number) {
    addresses.emplace_back(page_.addresses.Element(number));
  }
  step_ = platform::RunOffLoop<AlbumUpdate>(
      [root = ParentFolder(folder_), folder = folder_, album = std::move(album),
       addresses = std::move(addresses)] {
        return PrepareAlbumUpdate(root, folder, album, addresses);
      },
      [this](AlbumUpdate update) { Prepared(std::move(update)); });
}

void AlbumJob::Prepared(AlbumUpdate update) {
  updateWords_ = AlbumUpdateStatus(update);
  if (!updateWords_.empty()) SetStatus(updateWords_);
  writer_.emplace(folder_, std::move(update.record));
  toFetch_ = std::move(update.fetch);
  state_ = State::SharingCookies;
  // Photos the signed-in user sees in the browser come with the user's
  // session: the browser's cookies for every photo folder go to the fetch.
  std::set<std::string_view> scopes;
  for (const std::string& address : page_.addresses) scopes.insert(CookieScope(address));
  cookieScopes_.assign(scopes.rbegin(), scopes.rend());
  ShareNextCookies();
}

void AlbumJob::Cancel() {
  state_ = State::Done;
  step_.Cancel();
  inFlight_.clear();
  FlushRecord();
}

void AlbumJob::PhotoSaved(int number, const DownloadResult& download) {
  const std::string photoFile = PhotoFile(folder_, number);
  // The file manager then sorts the album by when its photos went online.
  if (const auto when = ParseHttpDate(download.lastModified)) {
    platform::SetModificationTime(photoFile, *when);
  }
  if (RecordWritesOff()) return;
  writer_->Save({number, std::string(page_.addresses.Element(number)), download.bytes,
                 download.sha256, download.lastModified});
  ArmRecordWrite();
}

void AlbumJob::ArmRecordWrite() {
  if (const std::int64_t wait = writer_->WriteIfDue(); wait > 0 && !recordTimer_.Pending()) {
    recordTimer_ = platform::StartTimer(static_cast<int>(wait), [this] { ArmRecordWrite(); });
  }
}

void AlbumJob::FlushRecord() {
  recordTimer_.Cancel();
  if (writer_) writer_->WriteNow();
}

void AlbumJob::ShareNextCookies() {
  if (cookieScopes_.empty()) {
    state_ = State::Fetching;
    FillPhotoSlots();
    return;
  }
  const std::string scope = std::move(cookieScopes_.back());
  cookieScopes_.pop_back();
  step_ = BrowserView.CookiesFor(scope, [this](const std::vector<std::string>& cookies) {
    http::AddCookies(cookies);
    ShareNextCookies();
  });
}

void AlbumJob::FillPhotoSlots() {
  const int photoCount = ElementCount(page_.addresses);
  while (inFlight_.size() < kPhotosInFlight && nextPhoto_ <= photoCount) {
    const int number = nextPhoto_++;
    SetStatus(JoinTexts("正在下载"_gbk, std::to_string(number), "/", page_.countText));
    if (AutoDownloadCheck.CheckState() != 1) continue;
    if (!std::binary_search(toFetch_.begin(), toFetch_.end(), number)) continue;
    std::string photoFile = PhotoFile(folder_, number);
    const int tries = failuresInARow_ >= kFailuresBeforeOneTry ? 1 : kPhotoTries;
    inFlight_[number] = std::make_unique<PhotoDownload>(
        std::string(page_.addresses.Element(number)), std::move(photoFile), tries,
        [] { return AutoDownloadCheck.CheckState() == 1; },
        [this, number](const DownloadResult& download) { PhotoEnded(number, download); });
  }
  if (inFlight_.empty() && nextPhoto_ > photoCount) End();
}

void AlbumJob::PhotoEnded(int number, const DownloadResult& download) {
  // The download calling here is still on the stack: it goes once a later
  // one has ended, or with the job.
  ended_.clear();
  ended_.push_back(std::move(inFlight_[number]));
  inFlight_.erase(number);
  if (download.saved) {
    PhotoSaved(number, download);
    ++result_.saved;
    failuresInARow_ = 0;
  } else {
    result_.AddFailure(download.cause);
    ++failuresInARow_;
  }
  FillPhotoSlots();
}

void AlbumJob::End() {
  state_ = State::Ending;
  FlushRecord();
  if (!result_.folderProblem.empty()) {
    const std::string message = FolderProblemMessage(result_.folder, result_.folderProblem);
    Report(message, message, platform::kMessageBoxError, false);
    return;
  }
  std::string outcome = result_.failed == 0 ? "下载完成"_gbk : FailureMessage(result_);
  if (!updateWords_.empty()) outcome = JoinTexts(outcome, "\n", updateWords_);
  AnnouncePassEnd(result_.albumName, result_.saved + result_.failed, outcome);
  if (result_.failed == 0) {
    // Still the running job: the status line is its own.
    SetStatus(OneLine(outcome));
    hooks_.leftFetching();
    ShowFolder();
  } else {
    Report(outcome, OneLine(outcome), platform::kMessageBoxInformation, true);
  }
}

void AlbumJob::Report(const std::string& message, const std::string& status, int style,
                      bool thenShowFolder) {
  step_ = platform::ShowMessageBox(message, style, [this, status, thenShowFolder] {
    ShowStatus(status);
    if (thenShowFolder) {
      ShowFolder();
    } else {
      Finish();
    }
  });
  hooks_.leftFetching();
}

void AlbumJob::ShowStatus(std::string_view message) {
  if (hooks_.statusFree()) SetStatus(message);
}

void AlbumJob::ShowFolder() {
  if (OpenFolderCheck.CheckState() != 1) {
    Finish();
    return;
  }
  step_ = OpenFolderAndSelect(JoinTexts(folder_, platform::kPathSeparatorText),
                              [this](bool /*accepted*/) { Finish(); });
}

void AlbumJob::Finish() {
  state_ = State::Done;
  // The owner may destroy this job in `done`.
  const auto done = hooks_.done;
  done();
}
