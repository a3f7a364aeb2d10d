#include "app/job/AlbumJob.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <utility>

#include "app/album/AlbumFolder.h"
#include "app/photo/HttpDate.h"
#include "app/photo/RetryPolicy.h"
#include "http/CookieStore.h"
#include "platform/EnvironmentSetting.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/GbkLiteral.h"
#include "platform/MessageBox.h"
#include "text/Text.h"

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

AlbumJob::AlbumJob(int id, AlbumPage page, std::string folder, AlbumJobHost& host, HostPace& pace,
                   JobObserver& observer, Hooks hooks)
    : id_(id),
      page_(std::move(page)),
      folder_(std::move(folder)),
      host_(host),
      pace_(pace),
      observer_(observer),
      hooks_(std::move(hooks)) {
  result_.albumName = page_.albumName;
  result_.folder = folder_;
}

AlbumJob::~AlbumJob() { Cancel(); }

void AlbumJob::Start() {
  if (state_ != State::Waiting) return;
  state_ = State::Preparing;
  Publish(JobChange::State);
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
  if (!update.problem.empty()) {
    result_.folderProblem = std::move(update.problem);
    End();
    return;
  }
  result_.folderNotes = std::move(update.notes);
  updateWords_ = AlbumUpdateStatus(update);
  writer_.emplace(folder_, std::move(update.record), update.recordWritable);
  toFetch_ = std::move(update.fetch);
  Publish(JobChange::Squared);
  state_ = State::SharingCookies;
  Publish(JobChange::State);
  // Photos the signed-in user sees in the browser come with the user's
  // session: the browser's cookies for every photo folder go to the fetch.
  std::set<std::string_view> scopes;
  for (const std::string& address : page_.addresses) scopes.insert(CookieScope(address));
  cookieScopes_.assign(scopes.rbegin(), scopes.rend());
  ShareNextCookies();
}

void AlbumJob::Cancel() {
  const bool over = state_ == State::Done;
  if (!over) Publish(JobChange::Cancelled);
  if (state_ == State::Fetching) {
    const auto now = HostPace::Clock::now();
    http::FetchOutcome cancelled;
    cancelled.failure = http::FetchFailure::Cancelled;
    for (auto& [number, flight] : inFlight_) {
      if (flight.download->TryRunning()) {
        pace_.TryEnded(flight.host, cancelled, now);
      }
      flight.download->Stop();
      pace_.PhotoEnded(flight.host);
    }
    pace_.ForgetStops();
  }
  state_ = State::Done;
  step_.Cancel();
  afterPause_.Cancel();
  reap_.Cancel();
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
    Publish(JobChange::State);
    FillPhotoSlots();
    return;
  }
  const std::string scope = std::move(cookieScopes_.back());
  cookieScopes_.pop_back();
  step_ = host_.CookiesFor(scope, [this](const std::vector<std::string>& cookies) {
    http::AddCookies(cookies);
    ShareNextCookies();
  });
}

void AlbumJob::FillPhotoSlots() {
  if (state_ != State::Fetching) return;
  const int photoCount = ElementCount(page_.addresses);
  if (photosToFetch_ < 0) {
    photosToFetch_ = static_cast<int>(toFetch_.size());
    ReportProgress();
  }
  const auto now = HostPace::Clock::now();
  // Retries go before new photos, in page order.
  for (auto& [number, flight] : inFlight_) {
    if (flight.download->WaitsForTry() && pace_.MayStartTry(flight.host, now)) {
      StartTry(flight);
    }
  }
  while (inFlight_.size() < kPhotosInFlight && nextPhoto_ <= photoCount) {
    const int number = nextPhoto_;
    std::string host = HostKey(page_.addresses.Element(number));
    if (pace_.StoppedFor(host) >= 0) {
      ++nextPhoto_;
      result_.AddServerAskedLater(pace_.StoppedFor(host));
      ReportProgress();
      continue;
    }
    const bool passedOver = !host_.AutoDownloadTicked() ||
                            !std::binary_search(toFetch_.begin(), toFetch_.end(), number);
    if (!passedOver && !pace_.MayStartPhoto(host, now)) break;
    ++nextPhoto_;
    photoTurn_ = number;
    Publish(JobChange::PhotoTurn);
    if (!passedOver) StartPhoto(number, std::move(host));
  }
  if (inFlight_.empty() && nextPhoto_ > photoCount) {
    End();
    return;
  }
  RemindAfterPause();
}

void AlbumJob::StartPhoto(int number, std::string host) {
  pace_.PhotoStarted(host);
  const int tries = failuresInARow_ >= kFailuresBeforeOneTry ? 1 : kPhotoTries;
  PhotoDownload::Hooks hooks{
      [this, host] { return host_.AutoDownloadTicked() && pace_.StoppedFor(host) < 0; },
      [this] { FillPhotoSlots(); },
      [this, number](const http::FetchOutcome& outcome) { TryEnded(number, outcome); },
      [this, number](const DownloadResult& download) { PhotoEnded(number, download); }};
  Flight& flight = inFlight_[number];
  flight.host = std::move(host);
  flight.download =
      std::make_unique<PhotoDownload>(std::string(page_.addresses.Element(number)),
                                      PhotoFile(folder_, number), tries, std::move(hooks));
  StartTry(flight);
}

void AlbumJob::StartTry(Flight& flight) {
  pace_.TryStarted(flight.host);
  flight.download->StartTry();
}

void AlbumJob::TryEnded(int number, const http::FetchOutcome& outcome) {
  const std::string host = inFlight_.at(number).host;
  pace_.TryEnded(host, outcome, HostPace::Clock::now());
  if (pace_.StoppedFor(host) >= 0) StopHost(host);
}

void AlbumJob::StopHost(const std::string& host) {
  // Photos whose try runs end by themselves, asked not to try again; the
  // others give up now, and unstarted ones as their turn comes.
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    Flight& flight = it->second;
    if (flight.host != host || flight.download->TryRunning()) {
      ++it;
      continue;
    }
    flight.download->Stop();
    Retire(std::move(flight.download));
    pace_.PhotoEnded(host);
    result_.AddServerAskedLater(pace_.StoppedFor(host));
    it = inFlight_.erase(it);
  }
  ReportProgress();
}

void AlbumJob::PhotoEnded(int number, const DownloadResult& download) {
  const auto found = inFlight_.find(number);
  const std::string host = found->second.host;
  // The download calling here is still on the stack.
  Retire(std::move(found->second.download));
  inFlight_.erase(found);
  pace_.PhotoEnded(host);
  if (download.saved) {
    PhotoSaved(number, download);
    ++result_.saved;
    failuresInARow_ = 0;
  } else if (pace_.StoppedFor(host) >= 0 && !IsLastingFailure(download.cause)) {
    result_.AddServerAskedLater(pace_.StoppedFor(host));
  } else {
    result_.AddFailure(download.cause);
    ++failuresInARow_;
  }
  ReportProgress();
  FillPhotoSlots();
}

void AlbumJob::RemindAfterPause() {
  // A try that waits for a host's pause has no completion to wake it.
  const auto now = HostPace::Clock::now();
  auto wake = HostPace::Clock::time_point::max();
  const auto consider = [&](const std::string& host) {
    const auto until = pace_.PausedUntil(host);
    if (until > now) wake = std::min(wake, until);
  };
  for (const auto& [number, flight] : inFlight_) {
    if (flight.download->WaitsForTry()) consider(flight.host);
  }
  if (nextPhoto_ <= ElementCount(page_.addresses)) {
    consider(HostKey(page_.addresses.Element(nextPhoto_)));
  }
  if (wake == HostPace::Clock::time_point::max()) return;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
  afterPause_ = platform::StartTimer(static_cast<int>(ms), [this] { FillPhotoSlots(); });
}

void AlbumJob::Retire(std::unique_ptr<PhotoDownload> download) {
  ended_.push_back(std::move(download));
  if (!reap_.Pending()) reap_ = platform::StartTimer(0, [this] { ended_.clear(); });
}

void AlbumJob::ReportProgress() const { Publish(JobChange::Progress); }

void AlbumJob::End() {
  if (state_ == State::Fetching) pace_.ForgetStops();
  afterPause_.Cancel();
  state_ = State::Ending;
  Publish(JobChange::State);
  FlushRecord();
  if (!result_.folderProblem.empty()) {
    Report(FolderProblemMessage(result_.folder, result_.folderProblem), platform::kMessageBoxError,
           false);
    return;
  }
  std::string outcome = result_.failed == 0 ? "下载完成"_gbk : FailureMessage(result_);
  if (!updateWords_.empty()) outcome = JoinTexts(outcome, "\n", updateWords_);
  outcome = WithFolderNotes(std::move(outcome), result_);
  host_.AnnounceJobEnd(result_.albumName, result_.saved + result_.failed, outcome);
  if (result_.failed == 0 && result_.folderNotes.empty()) {
    outcome_ = std::move(outcome);
    Publish(JobChange::Outcome);
    hooks_.leftFetching();
    ShowFolder();
  } else {
    Report(std::move(outcome), platform::kMessageBoxInformation, true);
  }
}

void AlbumJob::Report(std::string message, int style, bool thenShowFolder) {
  outcome_ = std::move(message);
  outcomeBoxOpen_ = true;
  step_ = host_.ShowMessageBox(outcome_, style, [this, thenShowFolder] {
    outcomeBoxOpen_ = false;
    Publish(JobChange::OutcomeBoxClosed);
    if (thenShowFolder) {
      ShowFolder();
    } else {
      Finish();
    }
  });
  Publish(JobChange::Outcome);
  hooks_.leftFetching();
}

void AlbumJob::ShowFolder() {
  if (!host_.OpenFolderTicked()) {
    Finish();
    return;
  }
  step_ = host_.OpenFolder(JoinTexts(folder_, platform::kPathSeparatorText),
                           [this](bool /*accepted*/) { Finish(); });
}

void AlbumJob::Finish() {
  state_ = State::Done;
  Publish(JobChange::State);
  // The owner may destroy this job in `done`.
  const auto done = hooks_.done;
  done();
}

JobSnapshot AlbumJob::Snapshot() const {
  JobSnapshot snapshot;
  snapshot.id = id_;
  snapshot.state = state_;
  snapshot.albumName = page_.albumName;
  snapshot.folder = folder_;
  snapshot.countText = page_.countText;
  snapshot.photoCount = ElementCount(page_.addresses);
  snapshot.photosToFetch = photosToFetch_;
  snapshot.photoTurn = photoTurn_;
  snapshot.photosInFlight = static_cast<int>(inFlight_.size());
  snapshot.photosWaiting =
      static_cast<int>(std::count_if(inFlight_.begin(), inFlight_.end(), [](const auto& flight) {
        return !flight.second.download->TryRunning();
      }));
  snapshot.result = result_;
  snapshot.updateWords = updateWords_;
  snapshot.outcome = outcome_;
  snapshot.outcomeBoxOpen = outcomeBoxOpen_;
  return snapshot;
}

void AlbumJob::Publish(JobChange change) const { observer_.JobChanged(Snapshot(), change); }
