#include "app/member/MemberRun.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "app/job/HostPace.h"
#include "app/job/JobReport.h"
#include "platform/EnvironmentSetting.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

// A site that lists many albums is asked for one page every two seconds at
// the most, far below what a person clicking through would ask.
constexpr long kPauseMs = 2000;
// The pause never grows past this, however often the site pushes back.
constexpr int kLongestPauseMs = 120000;
// A page that keeps answering 429 or 503 is given up after this many answers.
constexpr int kBusyAnswersGivenUp = 3;

// The pause between two album pages as the run begins: kPauseMs, or
// VANTORO_MEMBER_PAUSE_MS.
int FirstPauseMs() {
  return static_cast<int>(IntegerSetting("VANTORO_MEMBER_PAUSE_MS", {1, 600000}, kPauseMs));
}

std::string Count(std::size_t n) { return std::to_string(n); }

}  // namespace

MemberRun::MemberRun(MemberRunHost& host, std::function<void()> over)
    : host_(host), over_(std::move(over)), pauseMs_(FirstPauseMs()) {
  autoScroll_ = host_.AutoScrollTicked();
  host_.ShowRunStatus("正在读取这一页的相册链接"_gbk);
  step_ = host_.CollectLinks([this](std::string pageAddress, const std::vector<PageLink>& links) {
    OnLinks(std::move(pageAddress), links);
  });
}

MemberRun::MemberRun(MemberRunHost& host, MemberRunList kept, std::function<void()> over)
    : host_(host),
      over_(std::move(over)),
      pageAddress_(std::move(kept.pageAddress)),
      autoScroll_(kept.autoScroll),
      pauseMs_(FirstPauseMs()) {
  for (RunAlbum& album : kept.albums) {
    Album each;
    each.address = std::move(album.address);
    each.state = album.state;
    albums_.push_back(std::move(each));
  }
  // Albums that were saved, held no album or were let go are not opened
  // again; the others are, and their jobs skip every photo already on disk.
  // One that awaited an answer is read again and awaits it again: the page
  // may list more by now, and the job it awaits went with the last run.
  for (Album& album : albums_) {
    if (album.state == RunAlbumState::AwaitingAnswer || album.state == RunAlbumState::Failed) {
      album.state = RunAlbumState::Waiting;
    }
  }
  Keep();
  PauseBeforeNext();
}

MemberRun::~MemberRun() { Cancel(); }

void MemberRun::Cancel() {
  step_.Cancel();
  state_ = State::Done;
  cancelled_ = true;
}

void MemberRun::OnLinks(std::string pageAddress, const std::vector<PageLink>& links) {
  pageAddress_ = std::move(pageAddress);
  std::vector<PageLink> offered = SiteLinks(pageAddress_, links);
  if (offered.empty()) {
    state_ = State::Done;
    host_.ShowRunEnd("这一页没有指向本站其他页面的链接"_gbk);
    if (over_) over_();
    return;
  }
  state_ = State::Choosing;
  step_ = host_.ChooseLinks(offered, [this, offered](std::optional<std::vector<bool>> chosen) {
    OnChosen(offered, std::move(chosen));
  });
}

void MemberRun::OnChosen(const std::vector<PageLink>& links,
                         std::optional<std::vector<bool>> chosen) {
  if (chosen) {
    for (std::size_t i = 0; i < links.size() && i < chosen->size(); ++i) {
      if (!(*chosen)[i]) continue;
      Album album;
      album.address = links[i].address;
      albums_.push_back(std::move(album));
    }
  }
  if (albums_.empty()) {
    state_ = State::Done;
    host_.ShowRunStatus("没有保存任何相册"_gbk);
    if (over_) over_();
    return;
  }
  Keep();
  PauseBeforeNext();
}

void MemberRun::PauseBeforeNext() {
  while (next_ < albums_.size() && albums_[next_].state != RunAlbumState::Waiting) ++next_;
  if (next_ == albums_.size()) {
    // The end counts the albums whose listed photos the person chose to
    // save: it waits for their jobs.
    const bool answeredJobRuns = std::any_of(albums_.begin(), albums_.end(), [](const Album& a) {
      return a.answerJob != 0 && a.state == RunAlbumState::Waiting;
    });
    if (!answeredJobRuns) return Finish();
    state_ = State::Saving;
    return;
  }
  state_ = State::Pausing;
  if (!opened_) return OpenNext();
  // The pause runs from the last page's answer: the time its album took to
  // save counts toward it.
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - lastOpened_);
  const int waitMs = std::max(0, pauseMs_ - static_cast<int>(since.count()));
  if (waitMs == 0) return OpenNext();
  host_.ShowRunStatus(
      JoinTexts(StatusText(), ",等待"_gbk, Count((waitMs + 999) / 1000), "秒后打开下一个相册"_gbk));
  step_ = platform::StartTimer(waitMs, [this] { OpenNext(); });
}

void MemberRun::OpenNext() {
  state_ = State::Opening;
  opened_ = true;
  host_.ShowRunStatus(StatusText());
  step_ = host_.OpenAlbumPage(albums_[next_].address, [this](int status) { OnOpened(status); });
}

void MemberRun::OnOpened(int status) {
  // Counted from the page's answer, which comes after its request whatever
  // the view took to send it.
  lastOpened_ = SteadyClock::now();
  Album& album = albums_[next_];
  if (status == 429 || status == 503) {
    PushedBack();
    if (++album.busyAnswers < kBusyAnswersGivenUp) return PauseBeforeNext();
    album.state = RunAlbumState::Failed;
    album.cause = "网站一直回答繁忙"_gbk;
    Keep();
    return PauseBeforeNext();
  }
  if (status < 200 || status >= 300) {
    album.state = RunAlbumState::Failed;
    album.cause =
        status == 0 ? "页面打不开"_gbk : JoinTexts("页面打不开(HTTP "_gbk, Count(status), ")");
    Keep();
    return PauseBeforeNext();
  }
  state_ = State::Checking;
  step_ = host_.CheckAlbumPage(
      autoScroll_, [this](AlbumPageOutcome outcome, int jobId) { OnChecked(outcome, jobId); });
}

void MemberRun::OnChecked(AlbumPageOutcome outcome, int jobId) {
  Album& album = albums_[next_];
  switch (outcome) {
    case AlbumPageOutcome::Queued:
      state_ = State::Saving;
      jobId_ = jobId;
      host_.ShowRunStatus(StatusText());
      return;
    case AlbumPageOutcome::NotAnAlbum:
      album.state = RunAlbumState::NotAnAlbum;
      break;
    case AlbumPageOutcome::AwaitingAnswer:
      album.state = RunAlbumState::AwaitingAnswer;
      album.answerJob = jobId;
      break;
    case AlbumPageOutcome::Incomplete:
      album.state = RunAlbumState::Failed;
      album.cause = "页面没有列出全部照片"_gbk;
      break;
    case AlbumPageOutcome::SignIn:
      album.state = RunAlbumState::Failed;
      album.cause = "需要先登录"_gbk;
      break;
    case AlbumPageOutcome::Failed:
      album.state = RunAlbumState::Failed;
      album.cause = "页面读不出来"_gbk;
      break;
  }
  Keep();
  ++next_;
  PauseBeforeNext();
}

void MemberRun::JobEnded(int jobId, const RunJobEnd& end) {
  if (cancelled_ || jobId == 0) return;
  for (Album& album : albums_) {
    if (album.answerJob == jobId && album.state == RunAlbumState::Waiting) {
      return AnsweredJobEnded(album, end);
    }
  }
  if (state_ != State::Saving || jobId != jobId_) return;
  jobId_ = 0;
  Album& album = albums_[next_];
  album.state = end.whole ? RunAlbumState::Saved : RunAlbumState::Failed;
  album.cause = end.cause;
  if (end.pushedBack) PushedBack();
  // A job waits out a host's rest up to this long itself; a longer one ends the run.
  if (end.restAskedSeconds > kLongestHostPauseSeconds) {
    // This album and those after it stay in the run file, waiting: none is
    // asked for until the host's rest is over, by a run that goes on later.
    album.state = RunAlbumState::Waiting;
    stoppedBecause_ = PhotoFailureText(PhotoFailure::ServerAskedLater, end.restAskedSeconds);
    return Finish();
  }
  Keep();
  ++next_;
  PauseBeforeNext();
}

void MemberRun::AnsweredJobEnded(Album& album, const RunJobEnd& end) {
  album.answerJob = 0;
  album.state = end.whole ? RunAlbumState::Saved : RunAlbumState::Failed;
  album.cause = end.cause;
  if (end.pushedBack) PushedBack();
  Keep();
  // The run waited at its end for this job.
  if (state_ == State::Saving && jobId_ == 0) PauseBeforeNext();
}

void MemberRun::Answered(int jobId, bool save) {
  if (cancelled_ || jobId == 0) return;
  for (Album& album : albums_) {
    if (album.answerJob != jobId || album.state != RunAlbumState::AwaitingAnswer) continue;
    // Saved: the album waits for the job the answer queued, as it did
    // before its page was read, and a run that goes on later reads it again
    // should that job not end.
    album.state = save ? RunAlbumState::Waiting : RunAlbumState::Declined;
    if (!save) album.answerJob = 0;
    Keep();
    return;
  }
}

bool MemberRun::AwaitsAnswers() const {
  return std::any_of(albums_.begin(), albums_.end(), [](const Album& album) {
    return album.answerJob != 0 &&
           (album.state == RunAlbumState::AwaitingAnswer || album.state == RunAlbumState::Waiting);
  });
}

void MemberRun::PushedBack() { pauseMs_ = std::min(pauseMs_ * 2, kLongestPauseMs); }

void MemberRun::Finish() {
  state_ = State::Done;
  Keep();
  host_.ShowRunEnd(EndMessage());
  if (over_) over_();
}

void MemberRun::Keep() {
  // A run that ended by itself leaves nothing to go on with once no answer
  // is awaited: its end message says what is left, and a new run skips what
  // is on disk. One stopped by a host's rest stays, to go on after it.
  if (state_ == State::Done && stoppedBecause_.empty() && !AwaitsAnswers()) {
    ForgetMemberRun();
    return;
  }
  MemberRunList list{pageAddress_, autoScroll_, {}};
  for (const Album& album : albums_) list.albums.push_back({album.address, album.state});
  WriteMemberRun(list);
}

std::string MemberRun::StatusText() const {
  return JoinTexts("保存全部相册:第"_gbk, Count(next_ + 1), "/", Count(albums_.size()),
                   "个相册"_gbk);
}

std::string MemberRun::EndMessage() const {
  std::size_t saved = 0;
  std::size_t awaiting = 0;
  std::size_t notAlbums = 0;
  std::size_t declined = 0;
  std::size_t waiting = 0;
  std::map<std::string, int> failures;
  for (const Album& album : albums_) {
    switch (album.state) {
      case RunAlbumState::Saved:
        ++saved;
        break;
      case RunAlbumState::AwaitingAnswer:
        ++awaiting;
        break;
      case RunAlbumState::NotAnAlbum:
        ++notAlbums;
        break;
      case RunAlbumState::Failed:
        ++failures[album.cause];
        break;
      case RunAlbumState::Declined:
        ++declined;
        break;
      case RunAlbumState::Waiting:
        ++waiting;
        break;
    }
  }
  std::string message = JoinTexts("保存全部相册结束:"_gbk, pageAddress_, "\n完整保存"_gbk,
                                  Count(saved), "个相册"_gbk);
  if (awaiting > 0) {
    message += JoinTexts(
        "\n"_gbk, Count(awaiting),
        "个相册等待确认:页面列出的张数与相册写明的不同,可在下载列表中保存页面列出的照片"_gbk);
  }
  if (declined > 0) {
    message += JoinTexts("\n"_gbk, Count(declined), "个相册选择了不保存页面列出的照片"_gbk);
  }
  for (const auto& [cause, count] : failures) {
    message += JoinTexts("\n"_gbk, Count(count), "个相册没有完成:"_gbk, cause);
  }
  if (notAlbums > 0) message += JoinTexts("\n"_gbk, Count(notAlbums), "个链接不是相册"_gbk);
  if (!stoppedBecause_.empty()) {
    message +=
        JoinTexts("\n"_gbk, stoppedBecause_, ",其余"_gbk, Count(waiting), "个相册留到下次继续"_gbk);
  }
  return message;
}
