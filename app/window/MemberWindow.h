#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/job/AlbumQueue.h"
#include "app/job/HostPace.h"
#include "app/job/JobSnapshot.h"
#include "app/member/MemberRun.h"
#include "app/page/PageHost.h"
#include "app/window/WebViewPage.h"
#include "platform/WebView.h"

// The album page a member run opens, in a view no one sees beside
// BrowserView, in its session: read and scrolled as a click reads the page
// shown, scrolled as the run's "自动滚动到底部" says.
class HiddenAlbumPage : public WebViewPage<PageHost> {
public:
  // The view, made on first use.
  platform::WebView& View() override;
  const platform::WebView& View() const override { return view_; }

  // Whether the page is scrolled to its end before its check.
  void SetAutoScroll(bool autoScroll) { autoScroll_ = autoScroll; }

  bool AutoScrollTicked() const override { return autoScroll_; }

private:
  platform::WebView view_;
  bool autoScroll_ = false;
};

// The main window's side of a run over a member's albums ("保存全部相册"):
// the links of the page BrowserView shows, the chooser, the hidden album
// page, the album queue's checks and jobs, the status line and the end box;
// and, at start, the offer to go on with a run that did not end.
class MemberWindow : public MemberRunHost, public JobObserver {
public:
  // `queue` and `pace` must outlive the window's side; it observes `queue`.
  MemberWindow(AlbumQueue& queue, HostPace& pace);
  ~MemberWindow() override;
  MemberWindow(const MemberWindow&) = delete;
  MemberWindow& operator=(const MemberWindow&) = delete;

  // A click on "保存全部相册": starts a run on the page shown, unless one runs.
  void Click();

  // Offers to go on with the run the run file kept, when it has albums left.
  void OfferToGoOn();

  // Ends the run where it stands (the run file kept) and every call under way.
  void Close();

  platform::PendingCall CollectLinks(
      std::function<void(std::string, std::vector<PageLink>)> done) override;
  platform::PendingCall ChooseLinks(
      const std::vector<PageLink>& links,
      std::function<void(std::optional<std::vector<bool>>)> chosen) override;
  platform::PendingCall OpenAlbumPage(std::string_view address,
                                      std::function<void(int)> loaded) override;
  bool AutoScrollTicked() const override;
  platform::PendingCall CheckAlbumPage(bool autoScroll,
                                       std::function<void(AlbumPageOutcome, int)> checked) override;
  void ShowRunStatus(std::string_view message) override;
  void ShowRunEnd(std::string_view message) override;

  void JobChanged(const JobSnapshot& job, JobChange change) override;

private:
  void ScrollForLinks();
  void RunOver();

  AlbumQueue& queue_;
  HostPace& pace_;
  HiddenAlbumPage page_;
  std::unique_ptr<MemberRun> run_;
  int pushBacksSeen_ = 0;
  int fetchingJob_ = 0;  // the job whose progress owns the status line; 0 when none
  // Scrolling the member page for its links.
  std::function<void(std::string, std::vector<PageLink>)> linksDone_;
  std::size_t linksSeen_ = 0;
  long idleMs_ = 0;
  platform::PendingCall scrollStep_;
  platform::PendingCall offer_;
};
