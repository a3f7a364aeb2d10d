#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/member/AlbumLinks.h"
#include "app/member/MemberRunList.h"
#include "base/Clock.h"
#include "platform/MainLoop.h"

// How the check of one album page ended, as a click on "解析相册" would
// have ended on it.
enum class AlbumPageOutcome {
  Queued,          // it became an album job (or already had one)
  NotAnAlbum,      // the page holds no album
  AwaitingAnswer,  // at its end it lists another number than it states: a job awaits the answer
  Incomplete,      // it lists fewer photos than it states, and it has not reached its end
  SignIn,          // it asks to sign in before it lists photos
  Failed,          // it could not be read
};

// How an album job of the run ended.
struct RunJobEnd {
  bool whole = false;         // every photo its page lists is on disk
  bool pushedBack = false;    // a host answered 429 or 503 to one of its photos
  long restAskedSeconds = 0;  // a host asked for a rest longer than a job waits; 0 if none
  std::string cause;          // GBK, why it is not whole; empty when it is
};

// What a member run gets from around it: the member page the browser shows,
// a second page no one sees in the same session, the checks of a click, the
// person's choice and the status line. The window implements it; the run's
// tests implement it without a display. Main loop only; every answer comes
// later, as a completion.
class MemberRunHost {
public:
  virtual ~MemberRunHost() = default;

  // The links of the page shown, once scrolled to its end when
  // "自动滚动到底部" is ticked; `pageAddress` is that page's address.
  [[nodiscard]] virtual platform::PendingCall CollectLinks(
      std::function<void(std::string pageAddress, std::vector<PageLink> links)> done) = 0;

  // Shows the links with their boxes (PageLink::ticked); `chosen` gets each
  // link's box as the person left it, or nothing when they cancelled.
  [[nodiscard]] virtual platform::PendingCall ChooseLinks(
      const std::vector<PageLink>& links,
      std::function<void(std::optional<std::vector<bool>>)> chosen) = 0;

  // Opens an address in the page no one sees; `loaded` gets the page's HTTP
  // status (0 when it did not load).
  [[nodiscard]] virtual platform::PendingCall OpenAlbumPage(std::string_view address,
                                                            std::function<void(int)> loaded) = 0;

  // True while "自动滚动到底部" is ticked.
  [[nodiscard]] virtual bool AutoScrollTicked() const = 0;

  // Reads and checks the page opened, as a click on "解析相册" would,
  // scrolled to its end first when `autoScroll`; an album that passes
  // becomes a job, and so does one that awaits the person's answer: `checked`
  // gets its id (0 otherwise).
  [[nodiscard]] virtual platform::PendingCall CheckAlbumPage(
      bool autoScroll, std::function<void(AlbumPageOutcome, int jobId)> checked) = 0;

  // Shows where the run stands on the status line (GBK).
  virtual void ShowRunStatus(std::string_view message) = 0;

  // Shows the run's end message (GBK).
  virtual void ShowRunEnd(std::string_view message) = 0;
};

// One run over the albums of a member page: the person chooses the links,
// then each chosen page is opened in turn in the page no one sees and
// checked as a click would check it; its album becomes a job, and the next
// page is opened once that job has ended and the pause since the last page
// answered has passed. An album whose page, at its end, lists another number
// than it states becomes a job that awaits the person's answer in the
// downloads list, and the run goes on meanwhile: saved from there, its job
// counts for the run as the others do. The run's list is kept in the run
// file as it goes, so that a stop, a close or a crash loses nothing.
//
//   state     what happens                        next, on
//   Links     the member page's links are read    Choosing: the links came
//   Choosing  the person ticks the albums         Pausing: albums chosen; Done: none
//   Pausing   the pause before the next page      Opening: the pause is over;
//                                                 Saving: no page left, an answered
//                                                   album's job runs; Done: no page left
//   Opening   the page loads in the hidden view   Checking: 2xx; Pausing, the pause
//                                                   doubled: 429 or 503; Pausing: other
//   Checking  the page is read and checked        Saving: a job; Pausing: no album, an
//                                                   answer awaited, a list short of its end
//   Saving    the album's job runs in the queue   Pausing: it ended; Done: a host asked
//                                                   for a long rest
//   Done      the end message shown               –
//
// The first page opens without a pause. A run that goes on from the run
// file starts at Pausing; the albums that awaited an answer are read again
// and await it again. An album that awaits an answer is not done: the run
// file keeps it until the person has answered (and the job the answer
// queued has ended), even after Done. Cancel() goes to Done from any state
// without an end message, the run file kept for going on later; a job
// already queued goes on as any job.
class MemberRun {
public:
  enum class State { Links, Choosing, Pausing, Opening, Checking, Saving, Done };

  // Starts a new run on the page the browser shows; `over` is called once
  // it is Done by itself (not on Cancel).
  MemberRun(MemberRunHost& host, std::function<void()> over);
  // Goes on with a run the run file kept, at its albums not yet done.
  MemberRun(MemberRunHost& host, MemberRunList kept, std::function<void()> over);
  // = Cancel().
  ~MemberRun();
  MemberRun(const MemberRun&) = delete;
  MemberRun& operator=(const MemberRun&) = delete;

  // Tells the run how a job ended; a job that is not the run's is passed over.
  void JobEnded(int jobId, const RunJobEnd& end);

  // The person answered for the album whose job `jobId` awaited an answer:
  // `save` queued the photos its page listed, else it was let go. Any other
  // job is passed over.
  void Answered(int jobId, bool save);

  // True while an album awaits the person's answer, or the job an answer
  // queued has not ended: the run still keeps its file.
  [[nodiscard]] bool AwaitsAnswers() const;

  // Stops the run where it stands: no further page is opened.
  void Cancel();

  [[nodiscard]] State CurrentState() const { return state_; }

  // The least time between opening one album page and the next: 2000 ms, or
  // VANTORO_MEMBER_PAUSE_MS in tests; doubled after a host pushed back.
  [[nodiscard]] int PauseMs() const { return pauseMs_; }

private:
  struct Album {
    std::string address;
    RunAlbumState state = RunAlbumState::Waiting;
    std::string cause;  // GBK, why it failed
    int busyAnswers = 0;
    // The job that awaits the person's answer, or that the answer queued; 0 when none.
    int answerJob = 0;
  };

  void OnLinks(std::string pageAddress, const std::vector<PageLink>& links);
  void OnChosen(const std::vector<PageLink>& links, std::optional<std::vector<bool>> chosen);
  void PauseBeforeNext();
  void OpenNext();
  void OnOpened(int status);
  void OnChecked(AlbumPageOutcome outcome, int jobId);
  void AnsweredJobEnded(Album& album, const RunJobEnd& end);
  void PushedBack();
  void Finish();
  void Keep();
  [[nodiscard]] std::string EndMessage() const;
  [[nodiscard]] std::string StatusText() const;

  MemberRunHost& host_;
  std::function<void()> over_;
  State state_ = State::Links;
  std::string pageAddress_;
  // Album pages are scrolled as "自动滚动到底部" was when the run began.
  bool autoScroll_ = false;
  std::vector<Album> albums_;
  std::size_t next_ = 0;  // the album opened or opened next
  int jobId_ = 0;         // the job of album next_ while it saves
  int pauseMs_;
  bool opened_ = false;  // an album page has been opened: the next waits a pause
  SteadyClock::time_point lastOpened_;
  std::string stoppedBecause_;  // GBK, why the run ended before its last album
  bool cancelled_ = false;      // Cancel() came: nothing more is written
  platform::PendingCall step_;
};
