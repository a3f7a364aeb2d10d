#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page/PageHost.h"
#include "platform/MainLoop.h"

// Everything a click, the queue and an album job get from around them: the
// page (PageHost), the "解析后自动下载" and "完成后打开目录" boxes, the
// browser's cookies, the status line for the queue's own texts, the folder
// request and the announcement of a job's end. The window implements it over
// its controls; the job's tests implement it without a display. Main loop
// only. A job's own progress is not written here: the job publishes it to
// JobObservers (app/job/JobSnapshot.h).
class AlbumJobHost : public PageHost {
public:
  // True while "解析后自动下载" is ticked: read before every photo starts.
  [[nodiscard]] virtual bool AutoDownloadTicked() const = 0;

  // True while "完成后打开目录" is ticked: read when a job reaches its folder
  // request.
  [[nodiscard]] virtual bool OpenFolderTicked() const = 0;

  // The browser's cookies for an address, as curl's Netscape cookie lines,
  // through `done`; none on failure (as WebView::CookiesFor).
  [[nodiscard]] virtual platform::PendingCall CookiesFor(
      std::string_view address, std::function<void(std::vector<std::string>)> done) = 0;

  // Shows the items at GBK paths in the file manager, in one request, so
  // that album folders of one parent come up in one window; `done` gets
  // true when the file manager accepted (as OpenFoldersAndSelect).
  [[nodiscard]] virtual platform::PendingCall OpenFolders(const std::vector<std::string>& gbkPaths,
                                                          std::function<void(bool)> done) = 0;

  // Shows a job's end in the one end box (as ShowJobEndBox): the job does
  // not wait for it, and a later end joins the box that is open.
  virtual void ShowEndBox(std::string_view gbkText, int style) = 0;

  // Tells a user who has left the window how a job ended (as AnnounceJobEnd),
  // offering to show `folder`.
  virtual void AnnounceJobEnd(std::string_view albumName, int photosFetched,
                              std::string_view outcome, std::string_view folder) = 0;

  // Shows a text of the queue's or a click's on the status line.
  virtual void ShowStatus(std::string_view message) = 0;
};
