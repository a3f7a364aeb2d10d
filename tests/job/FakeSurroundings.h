#pragma once

// What a job, a click and the queue see around them, without a display: the
// fake holds every call back until the test answers it, and writes down, in
// order, everything it was asked and told.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/AlbumJobHost.h"
#include "app/job/JobSnapshot.h"

class FakeSurroundings : public AlbumJobHost, public JobObserver {
public:
  bool autoDownload = true;
  bool openFolder = true;
  // What the file manager answers a folder request with.
  bool folderShown = true;
  bool autoScroll = false;
  // What the fake view answers when asked whether it sits at the page's end.
  bool atEnd = false;
  // Whether a box with a second button is answered with that button.
  bool chooseSecond = false;
  // The markup (GBK, legacy form) the fake browser shows.
  std::string markup;
  // The album of each job that entered Preparing, in order.
  std::vector<std::string> prepared;
  // How often the number of waiting jobs was told.
  int waitingTold = 0;

  // Everything seen since the last Take(), one line each, e.g. "state Fetching",
  // "turn 2", "cookies: http://h/p/", "end box: 64 …", "folder: /a/ /b/".
  std::vector<std::string> Take();
  // Appends a line of the test's own (a hook that ran, say).
  void Note(std::string line) { seen_.push_back(std::move(line)); }

  // Answers the oldest held call whose line begins with `kind` ("read",
  // "count", "at end", "box", "cookies", "folder"); false when none is held.
  bool Answer(std::string_view kind);
  // Calls held and neither answered nor cancelled.
  [[nodiscard]] int Held() const;
  // The last snapshot published.
  [[nodiscard]] const JobSnapshot& Last() const { return last_; }

  platform::PendingCall ReadBodyMarkup(std::function<void(std::string)> done) override;
  std::string PageAddress() const override { return "http://127.0.0.1/album"; }
  platform::PendingCall CountMarkedTexts(std::string_view sectionLeft,
                                         std::string_view sectionRight, std::string_view itemLeft,
                                         std::string_view itemRight,
                                         std::function<void(int)> done) override;
  void ScrollToEnd() override { seen_.emplace_back("scroll"); }
  platform::PendingCall ScrolledToEnd(std::function<void(bool)> done) override;
  int PageLoadsStarted() const override { return 0; }
  bool AutoScrollTicked() const override { return autoScroll; }
  platform::PendingCall ShowMessageBox(std::string_view gbkText, int style,
                                       std::function<void()> closed) override;
  platform::PendingCall ShowChoiceBox(std::string_view gbkText, int style,
                                      std::string_view secondButton,
                                      std::function<void(bool second)> answered) override;
  bool AutoDownloadTicked() const override { return autoDownload; }
  bool OpenFolderTicked() const override { return openFolder; }
  platform::PendingCall CookiesFor(std::string_view address,
                                   std::function<void(std::vector<std::string>)> done) override;
  platform::PendingCall OpenFolders(const std::vector<std::string>& gbkPaths,
                                    std::function<void(bool)> done) override;
  void ShowEndBox(std::string_view gbkText, int style) override;
  void AnnounceJobEnd(std::string_view albumName, int photosFetched, std::string_view outcome,
                      std::string_view folder) override;
  void ShowStatus(std::string_view message) override;

  void JobChanged(const JobSnapshot& job, JobChange change) override;
  void WaitingJobsChanged(int count) override;

private:
  struct HeldCall {
    std::string line;
    platform::CallLink link = platform::CallLink::New();
    std::function<void()> answer;
  };
  platform::PendingCall Hold(std::string line, std::function<void()> answer);

  std::vector<std::string> seen_;
  std::deque<std::shared_ptr<HeldCall>> held_;
  JobSnapshot last_;
};

// The state's name as the fake writes it: "Waiting", "Fetching", ….
std::string StateName(JobState state);
