#pragma once

#include <functional>
#include <string>

#include "app/PassReport.h"

// How the download of one photo ended.
enum class DownloadEnd { Saved, Failed, WindowClosed };
struct DownloadResult {
  DownloadEnd end = DownloadEnd::Failed;
  PhotoFailure cause = PhotoFailure::Other;  // when Failed
};

// Fetches the photo at `address` into `photoFile` (GBK) through a hidden
// temporary file, which replaces the file only when a whole photo came, with
// up to `tries` tries for a failure that can pass; `keepTrying()` is asked
// before every further try and during every wait.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
DownloadResult DownloadPhoto(const std::string& address, const std::string& photoFile, int tries,
                             const std::function<bool()>& keepTrying);
