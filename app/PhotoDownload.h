#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/PassReport.h"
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
// RetryPolicy between them. `keepTrying()` is asked before every further try
// and during every wait. Every step is a completion on the main loop;
// `ended` runs once, as the object's last act. Destroying the object stops
// the fetch or the wait under way and removes the temporary file; `ended`
// then never runs.
class PhotoDownload {
public:
  PhotoDownload(std::string address, std::string photoFile, int tries,
                std::function<bool()> keepTrying, std::function<void(DownloadResult)> ended);
  ~PhotoDownload();
  PhotoDownload(const PhotoDownload&) = delete;
  PhotoDownload& operator=(const PhotoDownload&) = delete;

private:
  void Try();
  void Fetched(const http::FetchResult& result);
  void Wait(long long until);
  void End(DownloadResult result);

  std::string address_;
  std::string photoFile_;
  int tries_ = 0;
  int attempt_ = 0;
  PhotoFailure lastCause_ = PhotoFailure::Other;  // of the try before a wait
  std::function<bool()> keepTrying_;
  std::function<void(DownloadResult)> ended_;
  std::shared_ptr<PhotoSink> sink_;
  http::FetchCall fetch_;
  platform::PendingCall wait_;
};
