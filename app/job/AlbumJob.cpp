#include "app/job/AlbumJob.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <utility>

#include "app/album/AlbumFolder.h"
#include "app/page/PhotoCount.h"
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

// How often the seconds of a wait are looked at, so that a countdown shown
// from the snapshot lags less than a second.
constexpr int kWaitTickMs = 250;

// How many photos the page listed, where that differs from the count it
// states: only an album that its user chose to save as listed passes the
// click's checks so.
std::optional<int> ListedApartFromCount(const AlbumPage& page) {
  if (ReadPhotoCount(page.countText) == page.Found()) return std::nullopt;
  return page.Found();
}

}  // namespace

AlbumJob::AlbumJob(int id, AlbumPage page, std::string folder, AlbumJobHost& host, HostPace& pace,
                   JobObserver& observer, Hooks hooks, AlbumJobOptions options)
    : id_(id),
      page_(std::move(page)),
      folder_(std::move(folder)),
      host_(host),
      pace_(pace),
      observer_(observer),
      hooks_(std::move(hooks)),
      options_(options) {
  result_.albumName = page_.albumName;
  result_.folder = folder_;
  result_.photoCount = ElementCount(page_.addresses);
  if (ListedApartFromCount(page_)) result_.statedCount = ReadPhotoCount(page_.countText);
  // A count that states more than the page lists still measures progress.
  progressOf_ = std::max(ReadPhotoCount(page_.countText), result_.photoCount);
}

AlbumJob::~AlbumJob() { Cancel(); }

void AlbumJob::AwaitAnswer() {
  if (state_ != State::Waiting) return;
  state_ = State::AwaitingAnswer;
  Publish(JobChange::State);
}

void AlbumJob::SaveListed() {
  if (state_ != State::AwaitingAnswer) return;
  state_ = State::Waiting;
  Publish(JobChange::State);
}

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
  AlbumRecord album{
      page_.address, page_.albumName, page_.countText, {}, ListedApartFromCount(page_)};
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
  // The preparation has just written the record: a first photo saved soon
  // after waits for the next write rather than writing the whole record again.
  if (update.recordWritten) writer_->TakeAsWritten();
  // A number whose file holds something else is never fetched over: its
  // photo could not be saved.
  for (const int number : update.unsaved) result_.AddFailure(PhotoFailure::CannotWrite, number);
  result_.onDisk =
      result_.photoCount - static_cast<int>(update.fetch.size() + update.unsaved.size());
  toFetch_ = std::move(update.fetch);
  if (!only_.empty()) {
    std::erase_if(toFetch_, [this](int number) {
      return !std::binary_search(only_.begin(), only_.end(), number);
    });
  }
  Publish(JobChange::Squared);
  if (result_.stopped) {
    End();
    return;
  }
  state_ = State::SharingCookies;
  Publish(JobChange::State);
  // Photos the signed-in user sees in the browser come with the user's
  // session: the browser's cookies for every photo folder go to the fetch.
  std::set<std::string_view> scopes;
  for (const std::string& address : page_.addresses) scopes.insert(CookieScope(address));
  cookieScopes_.assign(scopes.rbegin(), scopes.rend());
  ShareNextCookies();
}

void AlbumJob::StopEveryPhoto() {
  const auto now = SteadyClock::now();
  http::FetchOutcome cancelled;
  cancelled.failure = http::FetchFailure::Cancelled;
  for (auto& [number, flight] : inFlight_) {
    if (flight.download->TryRunning()) {
      pace_.TryEnded(flight.host, cancelled, now);
    }
    flight.download->Stop();
    pace_.PhotoEnded(flight.host);
  }
  inFlight_.clear();
}

void AlbumJob::Cancel() {
  const bool over = state_ == State::Done;
  if (!over) Publish(JobChange::Cancelled);
  if (state_ == State::Fetching || state_ == State::Stopping) {
    StopEveryPhoto();
    pace_.ForgetStops();
  }
  state_ = State::Done;
  step_.Cancel();
  afterPause_.Cancel();
  stopGrace_.Cancel();
  waitTicker_.Cancel();
  reap_.Cancel();
  inFlight_.clear();
  FlushRecord();
}

void AlbumJob::Stop() {
  if (state_ == State::Preparing) {
    // The folder is squared off the loop: the job ends once it is, so that
    // its end knows what is on disk.
    result_.stopped = true;
    Publish(JobChange::State);
    return;
  }
  if (state_ == State::SharingCookies) {
    step_.Cancel();
    result_.stopped = true;
    End();
    return;
  }
  if (state_ != State::Fetching) return;
  state_ = State::Stopping;
  result_.stopped = true;
  afterPause_.Cancel();
  waitTicker_.Cancel();
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    Flight& flight = it->second;
    if (flight.download->TryRunning()) {
      ++it;
      continue;
    }
    flight.download->Stop();
    Retire(std::move(flight.download));
    pace_.PhotoEnded(flight.host);
    it = inFlight_.erase(it);
  }
  Publish(JobChange::State);
  if (inFlight_.empty()) {
    End();
    return;
  }
  stopGrace_ = platform::StartTimer(options_.stopGraceMs, [this] {
    StopEveryPhoto();
    End();
  });
}

void AlbumJob::Continue() {
  if (Snapshot().CanContinue()) Restart({});
}

void AlbumJob::RetryFailed() {
  if (Snapshot().CanRetryFailed()) Restart(result_.FailedNumbers());
}

void AlbumJob::Restart(std::vector<int> only) {
  only_ = std::move(only);
  AlbumJobResult fresh;
  fresh.albumName = result_.albumName;
  fresh.folder = result_.folder;
  fresh.photoCount = result_.photoCount;
  fresh.statedCount = result_.statedCount;
  fresh.onDisk = result_.onDisk;
  result_ = std::move(fresh);
  toFetch_.clear();
  updateWords_.clear();
  writer_.reset();
  turns_.reset();
  photoTurn_ = 0;
  photosToFetch_ = -1;
  failuresInARow_ = 0;
  outcome_.clear();
  folderShown_ = false;
  state_ = State::Waiting;
  Publish(JobChange::State);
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
  if (!turns_) {
    photosToFetch_ = static_cast<int>(toFetch_.size());
    turnsTold_ = toFetch_;
    turns_.emplace(std::move(toFetch_),
                   [this](int number) { return page_.addresses.Element(number); });
    ReportProgress();
  }
  const auto now = SteadyClock::now();
  // Retries go before new photos, in page order.
  for (auto& [number, flight] : inFlight_) {
    if (flight.download->WaitsForTry() && pace_.MayStartTry(flight.host, now)) {
      StartTry(flight);
    }
  }
  bool passingOver = false;
  while (inFlight_.size() < kPhotosInFlight && !turns_->Empty()) {
    // Unticked, the box lets no further photo start; those in flight finish.
    if (!host_.AutoDownloadTicked()) {
      passingOver = true;
      break;
    }
    auto turn = turns_->TakeNext(pace_, now);
    if (!turn) break;
    TakeTurn(turn->number);
    StartPhoto(turn->number, std::move(turn->host));
  }
  // Photos of a host that asked for a long rest count under its cause.
  const std::vector<PhotoTurns::Turn> stopped = turns_->TakeStopped(pace_);
  for (const PhotoTurns::Turn& turn : stopped) {
    result_.AddServerAskedLater(pace_.StoppedFor(turn.host), turn.number);
  }
  if (passingOver) result_.passedOver += turns_->Clear();
  if (!stopped.empty()) ReportProgress();
  if (turns_->Empty()) TakeTurn(result_.photoCount);
  if (inFlight_.empty() && turns_->Empty()) {
    End();
    return;
  }
  RemindAfterPause();
  ArmWaitTicker();
}

void AlbumJob::TakeTurn(int number) {
  // The photos before it that wait for their host, or were passed over,
  // have their turns first, in page order. Photos already on disk have no
  // turn of their own: a run of them goes with the next turn told, so that
  // an update of a big album tells its few new photos, not every kept one.
  while (photoTurn_ < number) {
    const auto next = std::upper_bound(turnsTold_.begin(), turnsTold_.end(), photoTurn_);
    photoTurn_ = next == turnsTold_.end() ? number : std::min(*next, number);
    Publish(JobChange::PhotoTurn);
  }
}

void AlbumJob::StartPhoto(int number, std::string host) {
  pace_.PhotoStarted(host);
  const int tries = failuresInARow_ >= kFailuresBeforeOneTry ? 1 : kPhotoTries;
  PhotoDownload::Hooks hooks{
      [this, host] {
        return state_ == State::Fetching && host_.AutoDownloadTicked() &&
               pace_.StoppedFor(host) < 0;
      },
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
  pace_.TryEnded(host, outcome, SteadyClock::now());
  if (pace_.StoppedFor(host) >= 0) StopHost(host);
  // The photo may now wait for its retry: the observers hear of it once the
  // download has decided.
  if (!waitTicker_.Pending()) waitTicker_ = platform::StartTimer(0, [this] { ArmWaitTicker(); });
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
    result_.AddServerAskedLater(pace_.StoppedFor(host), it->first);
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
    ++result_.onDisk;
    failuresInARow_ = 0;
  } else if (state_ == State::Stopping) {
    // Stopped before it was whole: 继续 fetches it again.
  } else if (pace_.StoppedFor(host) >= 0 && !IsLastingFailure(download.cause)) {
    result_.AddServerAskedLater(pace_.StoppedFor(host), number);
  } else {
    result_.AddFailure(download.cause, number);
    ++failuresInARow_;
  }
  ReportProgress();
  if (state_ == State::Stopping) {
    if (inFlight_.empty()) End();
    return;
  }
  FillPhotoSlots();
}

void AlbumJob::RemindAfterPause() {
  // A try or a photo that waits for a host's pause has no completion to wake it.
  const auto now = SteadyClock::now();
  auto wake = turns_->NextPauseEnd(pace_, now);
  for (const auto& [number, flight] : inFlight_) {
    const auto until = pace_.PausedUntil(flight.host);
    if (flight.download->WaitsForTry() && until > now) wake = std::min(wake, until);
  }
  if (wake == SteadyClock::time_point::max()) return;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
  afterPause_ = platform::StartTimer(static_cast<int>(ms), [this] { FillPhotoSlots(); });
}

void AlbumJob::Retire(std::unique_ptr<PhotoDownload> download) {
  ended_.push_back(std::move(download));
  if (!reap_.Pending()) reap_ = platform::StartTimer(0, [this] { ended_.clear(); });
}

void AlbumJob::ReportProgress() { Publish(JobChange::Progress); }

void AlbumJob::End() {
  if (state_ == State::Fetching || state_ == State::Stopping) pace_.ForgetStops();
  afterPause_.Cancel();
  stopGrace_.Cancel();
  waitTicker_.Cancel();
  state_ = State::Ending;
  Publish(JobChange::State);
  FlushRecord();
  end_ = EndOf(result_);
  folderShown_ = end_ != JobEnd::FolderProblem && host_.OpenFolderTicked();
  outcome_ = JobEndMessage(result_, folderShown_, WithFolderNotes(updateWords_, result_));
  host_.AnnounceJobEnd(result_.albumName, result_.saved, outcome_, folder_);
  Publish(JobChange::Outcome);
  // A box only where something went wrong that the user did not ask for.
  if (end_ == JobEnd::FolderProblem) {
    host_.ShowEndBox(outcome_, platform::kMessageBoxError);
  } else if (end_ == JobEnd::PartlyFailed) {
    host_.ShowEndBox(outcome_, platform::kMessageBoxInformation);
  }
  if (folderShown_) hooks_.showFolder(JoinTexts(folder_, platform::kPathSeparatorText));
  hooks_.leftFetching();
  Finish();
}

void AlbumJob::FolderAnswered(bool shown) {
  if (shown || !folderShown_ || state_ != State::Done) return;
  folderShown_ = false;
  outcome_ = JobEndMessage(result_, false, WithFolderNotes(updateWords_, result_));
  Publish(JobChange::FolderAnswered);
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
  snapshot.photoCount = result_.photoCount;
  snapshot.photosToFetch = photosToFetch_;
  snapshot.progressOf = progressOf_;
  snapshot.photoTurn = photoTurn_;
  snapshot.photosInFlight = static_cast<int>(inFlight_.size());
  snapshot.photosWaiting =
      static_cast<int>(std::count_if(inFlight_.begin(), inFlight_.end(), [](const auto& flight) {
        return !flight.second.download->TryRunning();
      }));
  snapshot.result = result_;
  snapshot.updateWords = updateWords_;
  snapshot.outcome = outcome_;
  snapshot.end = end_;
  snapshot.folderShown = folderShown_;
  if (state_ != State::Fetching) return snapshot;
  const auto now = SteadyClock::now();
  const auto look = [&](const std::string& host) {
    const auto until = pace_.PausedUntil(host);
    if (until > now) {
      const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
      snapshot.pauseSeconds = std::max(snapshot.pauseSeconds, static_cast<int>(left));
    }
    if (pace_.Limit(host) < kPhotosPerHost) snapshot.slowedTo = pace_.Limit(host);
  };
  for (const auto& [number, flight] : inFlight_) {
    look(flight.host);
    if (flight.download->TryRunning()) snapshot.tryRunning = true;
    const int seconds = flight.download->RetrySecondsLeft();
    if (seconds < 0) continue;
    if (snapshot.retryWaiting == 0 || seconds < snapshot.retrySeconds) {
      snapshot.retrySeconds = seconds;
      snapshot.retryPhoto = number;
    }
    ++snapshot.retryWaiting;
  }
  if (turns_) {
    for (const std::string& host : turns_->WaitingHosts()) look(host);
  }
  return snapshot;
}

void AlbumJob::Publish(JobChange change) {
  JobSnapshot snapshot = Snapshot();
  lastWaits_ = snapshot;
  observer_.JobChanged(snapshot, change);
}

void AlbumJob::ArmWaitTicker() {
  if (state_ != State::Fetching || waitTicker_.Pending()) return;
  const JobSnapshot now = Snapshot();
  const bool changed =
      now.retryWaiting != lastWaits_.retryWaiting || now.retrySeconds != lastWaits_.retrySeconds ||
      now.pauseSeconds != lastWaits_.pauseSeconds || now.slowedTo != lastWaits_.slowedTo ||
      now.tryRunning != lastWaits_.tryRunning;
  if (changed) Publish(JobChange::Waits);
  // Ticks while a photo waits, to count its seconds down.
  if (now.retryWaiting == 0 && now.pauseSeconds < 0) return;
  waitTicker_ = platform::StartTimer(kWaitTickMs, [this] { ArmWaitTicker(); });
}
