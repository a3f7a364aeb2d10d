#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/photo/PhotoFailure.h"
#include "http/HttpFetch.h"
#include "platform/MainLoop.h"

class PhotoSink;

// How the download of one photo ended.
struct DownloadResult {
  bool saved = false;
  PhotoFailure cause = PhotoFailure::Other;  // when not saved
  // Of a saved photo: its size, the SHA-256 (hex) of its bytes and the
  // host's Last-Modified text (empty when it sent none).
  std::int64_t bytes = 0;
  std::string sha256;
  std::string lastModified;
};

// The tries of one photo: fetches `address` into `photoFile` (GBK) through a
// hidden temporary file, which replaces the file only when a whole photo
// came, with up to `tries` tries for a failure that can pass and the waits of
// RetryPolicy between them. The owner starts each try with StartTry() once
// WaitsForTry(), so that it can pace the tries of a host. Every callback is a
// completion on the main loop, never a call from StartTry(); destroying the
// object stops the fetch or the wait under way and removes the temporary
// file, and no callback runs after that.
class PhotoDownload {
public:
  struct Hooks {
    // Asked before every further try and during every wait.
    std::function<bool()> keepTrying;
    // The retry wait has passed: WaitsForTry() is true again.
    std::function<void()> readyToTry;
    // A try started by StartTry() has ended so, before the next is decided;
    // the owner must not stop or destroy this download in it.
    std::function<void(const http::FetchOutcome&)> tryEnded;
    // The photo is saved or given up; runs once, as the object's last act.
    std::function<void(DownloadResult)> ended;
  };

  PhotoDownload(std::string address, std::string photoFile, int tries, Hooks hooks);
  ~PhotoDownload();
  PhotoDownload(const PhotoDownload&) = delete;
  PhotoDownload& operator=(const PhotoDownload&) = delete;

  // True when the next try may be started: before the first, and after a
  // retry wait has passed.
  [[nodiscard]] bool WaitsForTry() const { return phase_ == Phase::Ready; }
  // True while a try started by StartTry() has not ended.
  [[nodiscard]] bool TryRunning() const { return phase_ == Phase::Trying; }
  // Whole seconds, rounded up, until the retry wait under way ends; -1 when
  // none runs. Example: 1.2 s left gives 2.
  [[nodiscard]] int RetrySecondsLeft() const;

  // Starts the next try; only while WaitsForTry().
  void StartTry();

  // Stops the try or the wait under way and removes the temporary file; no
  // callback runs after it. A try that was running gets no tryEnded.
  void Stop();

private:
  enum class Phase { Ready, Trying, Waiting, Over };

  void Fetched(const http::FetchResult& result);
  void EndTry(const http::FetchOutcome& outcome, PhotoFailure cause);
  void Wait(std::int64_t until);
  void End(DownloadResult result);

  std::string address_;
  std::string photoFile_;
  int tries_ = 0;
  int attempt_ = 0;
  Phase phase_ = Phase::Ready;
  PhotoFailure lastCause_ = PhotoFailure::Other;  // of the try before a wait
  std::int64_t waitUntil_ = 0;                    // SteadyMs() at which the wait ends
  Hooks hooks_;
  std::shared_ptr<PhotoSink> sink_;
  http::FetchCall fetch_;
  platform::PendingCall wait_;
};
