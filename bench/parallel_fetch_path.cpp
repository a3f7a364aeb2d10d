// The album job's fetch path with photos in flight at once: the job's own
// turns (PhotoTurns) and host pace pick the photos, up to as many at once as
// the job runs, through StartFetch on the one main loop, each streamed into
// a temporary file by a sink on its fetch's worker and renamed to N.jpg on
// the loop once whole. A 429 or 503 retries the photo after the retry
// policy's wait and steps the host down as the pace says; a Retry-After
// pauses the host. Run by parallel_bench.py beside curl and aria2c; prints
// the photos, failures, tries, and the most tries that ran at once; exits 1
// when a photo failed.
//
//     parallel_fetch_path ADDRESS_LIST FOLDER [CA_FILE]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/job/HostPace.h"
#include "app/job/PhotoTurns.h"
#include "app/photo/RetryPolicy.h"
#include "http/HttpFetch.h"
#include "http/TransportPool.h"
#include "platform/MainLoop.h"

namespace {

// Streams a body into its own temporary file beside the photo's name, and
// fsyncs it on the worker once whole, as the album job's sink does.
class PhotoFileSink : public http::BodySink {
public:
  explicit PhotoFileSink(const std::string& photoFile) : temporary_(photoFile + ".XXXXXX") {
    fd_ = mkstemp(temporary_.data());
  }
  ~PhotoFileSink() override {
    if (fd_ >= 0) close(fd_);
    if (!renamed_) unlink(temporary_.c_str());
  }
  PhotoFileSink(const PhotoFileSink&) = delete;
  PhotoFileSink& operator=(const PhotoFileSink&) = delete;

  bool Restart() override {
    return fd_ >= 0 && ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0;
  }
  bool Append(std::span<const unsigned char> piece) override {
    while (!piece.empty()) {
      const ssize_t written = write(fd_, piece.data(), piece.size());
      if (written <= 0) return false;
      piece = piece.subspan(static_cast<std::size_t>(written));
    }
    return true;
  }
  bool Finish() override {
    const bool synced = fsync(fd_) == 0;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
  }
  bool MoveTo(const std::string& photoFile) {
    renamed_ = std::rename(temporary_.c_str(), photoFile.c_str()) == 0;
    return renamed_;
  }

private:
  std::string temporary_;
  int fd_ = -1;
  bool renamed_ = false;
};

struct Photo {
  std::string address;
  std::string file;
  std::string host;
  int failedTries = 0;
  bool waiting = false;  // between tries: its wait is over and it waits for the host
  std::shared_ptr<PhotoFileSink> sink;
  http::FetchCall fetch;
  platform::PendingCall retryWait;
};

class Job {
public:
  Job(std::vector<std::string> addresses, const std::string& folder, std::string caFile)
      : caFile_(std::move(caFile)), turns_(Numbers(addresses.size()), [this](int number) {
          return std::string_view(photos_[static_cast<std::size_t>(number) - 1]->address);
        }) {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      auto photo = std::make_unique<Photo>();
      photo->file = folder + "/" + std::to_string(i + 1) + ".jpg";
      photo->address = std::move(addresses[i]);
      photos_.push_back(std::move(photo));
    }
  }

  void Run() {
    Pump();
    if (ended_ < photos_.size()) platform::RunMainLoop();
    std::printf("%zu photos, %d failed, %d tries, at most %d at once\n", photos_.size(), failed_,
                tries_, mostAtOnce_);
  }

  int Failed() const { return failed_; }

private:
  static std::vector<int> Numbers(std::size_t count) {
    std::vector<int> numbers(count);
    for (std::size_t i = 0; i < count; ++i) numbers[i] = static_cast<int>(i) + 1;
    return numbers;
  }

  // Starts every try and photo that the host's pace lets start now, as the
  // job does, and wakes up at the end of a pause that holds the rest back.
  void Pump() {
    const auto now = SteadyClock::now();
    HostPace& pace = pace_;
    for (const auto& photo : photos_) {
      if (photo->waiting && pace.MayStartTry(photo->host, now)) StartTry(*photo);
    }
    while (inFlight_ < http::kMostTransfersAtOnce) {
      auto turn = turns_.TakeNext(pace, now);
      if (!turn) break;
      Photo& photo = *photos_[static_cast<std::size_t>(turn->number) - 1];
      photo.host = std::move(turn->host);
      pace.PhotoStarted(photo.host);
      ++inFlight_;
      StartTry(photo);
    }
    WakeAfterPause(now);
  }

  void WakeAfterPause(SteadyClock::time_point now) {
    if (pauseWait_.Pending() || running_ > 0) return;
    auto until = turns_.NextPauseEnd(pace_, now);
    for (const auto& photo : photos_) {
      const auto paused = pace_.PausedUntil(photo->host);
      if (photo->waiting && paused > now) until = std::min(until, paused);
    }
    if (until == SteadyClock::time_point::max()) return;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pauseWait_ = platform::StartTimer(static_cast<int>(ms), [this] { Pump(); });
  }

  void StartTry(Photo& photo) {
    photo.waiting = false;
    photo.sink = std::make_shared<PhotoFileSink>(photo.file);
    http::FetchOptions options;
    options.bodySink = photo.sink;
    options.caFile = caFile_;
    options.stallBytes = kStallBytes;
    options.stallMs = kStallMs;
    pace_.TryStarted(photo.host);
    ++tries_;
    mostAtOnce_ = std::max(mostAtOnce_, ++running_);
    photo.fetch = http::StartFetch(
        photo.address, options,
        [this, &photo](const http::FetchResult& result) { TryEnded(photo, result.outcome); });
  }

  void TryEnded(Photo& photo, const http::FetchOutcome& outcome) {
    --running_;
    HostPace& pace = pace_;
    pace.TryEnded(photo.host, outcome, SteadyClock::now());
    const bool whole = outcome.complete && outcome.status >= 200 && outcome.status < 300;
    if (whole && photo.sink->MoveTo(photo.file)) {
      EndPhoto(photo, true);
    } else if (++photo.failedTries < kPhotoTries && pace.StoppedFor(photo.host) < 0) {
      photo.retryWait = platform::StartTimer(
          RetryWaitMs(photo.failedTries, outcome.retryAfterSeconds), [this, &photo] {
            photo.waiting = true;
            Pump();
          });
    } else {
      EndPhoto(photo, false);
    }
    Pump();
  }

  void EndPhoto(Photo& photo, bool saved) {
    photo.sink.reset();
    pace_.PhotoEnded(photo.host);
    --inFlight_;
    if (!saved) ++failed_;
    if (++ended_ == photos_.size()) platform::QuitMainLoop();
  }

  std::string caFile_;
  std::vector<std::unique_ptr<Photo>> photos_;
  HostPace pace_;
  PhotoTurns turns_;
  int inFlight_ = 0;       // photos started and not ended
  std::size_t ended_ = 0;  // photos saved or failed
  int running_ = 0;
  int mostAtOnce_ = 0;
  int tries_ = 0;
  int failed_ = 0;
  platform::PendingCall pauseWait_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: parallel_fetch_path ADDRESS_LIST FOLDER [CA_FILE]\n");
    return 2;
  }
  platform::BindMainLoopThread();
  http::SetCompletionPoster(platform::PostToMainLoop);
  std::ifstream list(argv[1]);
  std::vector<std::string> addresses;
  for (std::string address; std::getline(list, address);) {
    if (!address.empty()) addresses.push_back(address);
  }
  if (addresses.empty()) return 1;
  Job job(std::move(addresses), argv[2], argc > 3 ? argv[3] : "");
  job.Run();
  return job.Failed() == 0 ? 0 : 1;
}
