#include "app/window/MemberWindow.h"

#include <utility>

#include "app/job/JobReport.h"
#include "app/page/AutoScroll.h"
#include "app/window/AddressBar.h"
#include "app/window/EndBox.h"
#include "app/window/MainForm.h"
#include "platform/AsyncCall.h"
#include "platform/GbkLiteral.h"
#include "platform/LinkChooser.h"
#include "platform/MessageBox.h"
#include "text/Text.h"

namespace {

// The hidden view is as large as the shown one at its largest, so that a
// page lays out as many items per screen for it as for the person.
constexpr int kHiddenWidth = 1280;
constexpr int kHiddenHeight = 900;
// A member page is scrolled for more links at this step, until it adds none
// for AutoScroll::IdleWaitMs(), as an album is.
constexpr int kScrollStepMs = 400;
// A page that has not loaded in this long is counted as not opened.
constexpr int kPageLoadMs = 60000;

}  // namespace

platform::WebView& HiddenAlbumPage::View() {
  if (!view_.Exists()) {
    view_.CreateHidden(BrowserView, kHiddenWidth, kHiddenHeight);
    view_.SetSilent(true);
  }
  return view_;
}

MemberWindow::MemberWindow(AlbumQueue& queue, HostPace& pace) : queue_(queue), pace_(pace) {
  queue_.AddObserver(*this);
}

MemberWindow::~MemberWindow() { Close(); }

void MemberWindow::Close() {
  run_.reset();
  scrollStep_.Cancel();
  offer_.Cancel();
  linksDone_ = nullptr;
}

void MemberWindow::Click() {
  if (run_ && run_->CurrentState() != MemberRun::State::Done) {
    ShowRunStatus("保存全部相册已在进行中"_gbk);
    return;
  }
  offer_.Cancel();
  pushBacksSeen_ = pace_.PushBacks();
  run_ = std::make_unique<MemberRun>(*this, [this] { RunOver(); });
}

void MemberWindow::OfferToGoOn() {
  const std::optional<MemberRunList> kept = ReadMemberRun();
  if (!kept || kept->AlbumsToGoOn().empty()) return;
  const std::string text =
      JoinTexts("上次从"_gbk, kept->pageAddress, "保存全部相册没有完成,还有"_gbk,
                std::to_string(kept->AlbumsToGoOn().size()), "个相册。要继续保存吗?"_gbk);
  offer_ = platform::ShowMessageBox(
      text, platform::kMessageBoxInformation, "继续保存"_gbk, [this, list = *kept](bool goOn) {
        if (!goOn) {
          ForgetMemberRun();
          return;
        }
        if (run_ && run_->CurrentState() != MemberRun::State::Done) return;
        pushBacksSeen_ = pace_.PushBacks();
        run_ = std::make_unique<MemberRun>(*this, list, [this] { RunOver(); });
      });
}

void MemberWindow::RunOver() {
  // The run is still on the stack: it goes on the next turn of the loop,
  // unless it still keeps its file for an answer in the downloads list.
  scrollStep_ = platform::StartTimer(0, [this] {
    if (run_ && !run_->AwaitsAnswers()) run_.reset();
  });
}

platform::PendingCall MemberWindow::CollectLinks(
    std::function<void(std::string, std::vector<PageLink>)> done) {
  auto call = platform::AsyncCall<std::string, std::vector<PageLink>>::Start(std::move(done));
  call->OnCancel([this] {
    scrollStep_.Cancel();
    linksDone_ = nullptr;
  });
  linksDone_ = [call](std::string page, std::vector<PageLink> links) {
    call->Complete(std::move(page), std::move(links));
  };
  linksSeen_ = 0;
  idleMs_ = 0;
  ScrollForLinks();
  return call->Handle();
}

// Reads the links; while "自动滚动到底部" is ticked, scrolls the page and
// reads again until the page adds no link for a while, as an album is
// scrolled until it adds no photo.
void MemberWindow::ScrollForLinks() {
  scrollStep_ = BrowserView.ReadLinks([this](std::vector<platform::WebLink> read) {
    const long noGrowthMs = AutoScroll::IdleWaitMs();
    if (read.size() > linksSeen_) {
      linksSeen_ = read.size();
      idleMs_ = 0;
    }
    if (AutoScrollCheck.CheckState() == 1 && idleMs_ < noGrowthMs) {
      BrowserView.ScrollToEnd();
      ShowRunStatus(JoinTexts("正在滚动页面寻找相册链接,已找到"_gbk, std::to_string(linksSeen_),
                              "个链接"_gbk));
      scrollStep_ = platform::StartTimer(kScrollStepMs, [this] {
        idleMs_ += kScrollStepMs;
        ScrollForLinks();
      });
      return;
    }
    std::vector<PageLink> links;
    links.reserve(read.size());
    for (platform::WebLink& link : read) {
      links.push_back({std::move(link.address), std::move(link.text), false});
    }
    if (auto done = std::move(linksDone_)) done(BrowserView.CurrentAddress(), std::move(links));
  });
}

platform::PendingCall MemberWindow::ChooseLinks(
    const std::vector<PageLink>& links,
    std::function<void(std::optional<std::vector<bool>>)> chosen) {
  std::vector<platform::ChoosableLink> offered;
  offered.reserve(links.size());
  for (const PageLink& link : links) offered.push_back({link.text, link.address, link.ticked});
  return platform::ChooseLinks(
      "保存全部相册"_gbk,
      "这一页上指向本站的链接如下。勾选要保存的相册(地址样式与多数链接相同的已勾选):"_gbk,
      "保存选中的相册"_gbk, offered, std::move(chosen));
}

platform::PendingCall MemberWindow::OpenAlbumPage(std::string_view address,
                                                  std::function<void(int)> loaded) {
  auto call = platform::AsyncCall<int>::Start(std::move(loaded));
  platform::WebView& view = page_.View();
  const std::weak_ptr<platform::AsyncCall<int>> weak = call;
  view.OnPageLoaded([weak](int status) {
    if (const auto held = weak.lock()) held->Complete(status);
  });
  call->Await(platform::StartTimer(kPageLoadMs, [weak] {
    if (const auto held = weak.lock()) held->Complete(0);
  }));
  call->OnCancel([this] { page_.View().OnPageLoaded(nullptr); });
  view.Navigate(address);
  return call->Handle();
}

bool MemberWindow::AutoScrollTicked() const { return AutoScrollCheck.CheckState() == 1; }

platform::PendingCall MemberWindow::CheckAlbumPage(
    bool autoScroll, std::function<void(AlbumPageOutcome, int)> checked) {
  page_.SetAutoScroll(autoScroll);
  auto call = platform::AsyncCall<AlbumPageOutcome, int>::Start(std::move(checked));
  queue_.CheckPage(page_, [call](int jobId, std::optional<AlbumClick::Refusal> refusal) {
    if (!refusal) return call->Complete(AlbumPageOutcome::Queued, jobId);
    switch (*refusal) {
      case AlbumClick::Refusal::NoAlbum:
        return call->Complete(AlbumPageOutcome::NotAnAlbum, 0);
      case AlbumClick::Refusal::CountDiffers:
        return call->Complete(AlbumPageOutcome::Incomplete, 0);
      case AlbumClick::Refusal::ListedAtEnd:
        return call->Complete(AlbumPageOutcome::AwaitingAnswer, jobId);
      case AlbumClick::Refusal::SignIn:
        return call->Complete(AlbumPageOutcome::SignIn, 0);
    }
  });
  return call->Handle();
}

void MemberWindow::ShowRunStatus(std::string_view message) {
  // A job's progress owns the status line while it fetches.
  if (fetchingJob_ == 0) SetStatus(message);
}

void MemberWindow::ShowRunEnd(std::string_view message) {
  SetStatus(OneLine(message));
  // The one end box: the run's end joins a job's end that is still open.
  ShowJobEndBox(message, platform::kMessageBoxInformation);
}

void MemberWindow::JobChanged(const JobSnapshot& job, JobChange change) {
  if (change == JobChange::State && job.state == JobState::Preparing) fetchingJob_ = job.id;
  const bool gone = change == JobChange::Cancelled || change == JobChange::Removed;
  if ((change == JobChange::State && job.state == JobState::Ending) || gone) {
    if (fetchingJob_ == job.id) fetchingJob_ = 0;
  }
  if (!run_) return;
  // An album that awaited the person's answer: saved from its row, its job
  // joined the queue; let go, or given way to a click, it left the list.
  if (change == JobChange::State && job.state == JobState::Waiting) run_->Answered(job.id, true);
  if (change == JobChange::Removed) run_->Answered(job.id, false);
  if (change != JobChange::Outcome && !gone) return;
  RunJobEnd end;
  const JobEnd how = EndOf(job.result);
  end.whole = !gone && (how == JobEnd::Complete || how == JobEnd::UpToDate);
  end.restAskedSeconds = job.result.restAskedSeconds;
  end.pushedBack = pace_.PushBacks() > pushBacksSeen_;
  pushBacksSeen_ = pace_.PushBacks();
  if (!end.whole) {
    end.cause = change == JobChange::Removed     ? std::string("已移出队列"_gbk)
                : change == JobChange::Cancelled ? JobEndWord(JobEnd::Stopped)
                                                 : JobEndWord(how);
  }
  run_->JobEnded(job.id, end);
}
