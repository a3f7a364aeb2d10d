/*
 * Plays the pages and the chooser for a member run from answers a test sets beforehand. Answers go
 * through zero-delay timers, so the run's callbacks come from the main loop, not inside its own
 * call. A queued check also leaves a job, which EndJobs reports back to the run.
 */
#include "tests/member/MemberRunFixture.h"

#include <algorithm>

#include "base/Clock.h"

platform::PendingCall FakeRunHost::CollectLinks(
    std::function<void(std::string, std::vector<PageLink>)> done) {
  return platform::StartTimer(0, [this, done] { done(pageAddress, links); });
}

platform::PendingCall FakeRunHost::ChooseLinks(
    const std::vector<PageLink>& offered,
    std::function<void(std::optional<std::vector<bool>>)> chosen) {
  offeredLinks = offered;
  return platform::StartTimer(0, [this, chosen] { chosen(choice); });
}

platform::PendingCall FakeRunHost::OpenAlbumPage(std::string_view address,
                                                 std::function<void(int)> loaded) {
  opened.push_back({std::string(address), SteadyClock::now()});
  int status = 200;
  // An unnamed address gets an empty queue here, hence 200; with {429} the first opening answers
  // 429, the second 200.
  std::deque<int>& answers = statuses[std::string(address)];
  if (!answers.empty()) {
    status = answers.front();
    answers.pop_front();
  }
  return platform::StartTimer(0, [loaded, status] { loaded(status); });
}

platform::PendingCall FakeRunHost::CheckAlbumPage(
    bool scroll, std::function<void(AlbumPageOutcome, int)> checked) {
  scrolled.push_back(scroll);
  // Needs an earlier OpenAlbumPage, since the check concerns the page opened last.
  const std::string address = opened.back().address;
  const auto named = outcomes.find(address);
  const AlbumPageOutcome outcome =
      named == outcomes.end() ? AlbumPageOutcome::Queued : named->second;
  int jobId = 0;
  if (outcome == AlbumPageOutcome::AwaitingAnswer) {
    // Ids start at 1; 0 stays for pages without a job.
    jobId = ++jobsMade_;
    jobAlbums[jobId] = address;
    awaitingJobs.push_back(jobId);
  }
  if (outcome == AlbumPageOutcome::Queued) {
    jobId = ++jobsMade_;
    jobAlbums[jobId] = address;
    queuedJobs.push_back(jobId);
    if (jobsEnd) {
      // Due after the zero-delay answer below, which hands over the job's id first.
      endings_.push_back(platform::StartTimer(5, [this] { EndJobs(); }));
    }
  }
  return platform::StartTimer(0, [checked, outcome, jobId] { checked(outcome, jobId); });
}

void FakeRunHost::EndJobs() {
  while (!queuedJobs.empty()) {
    const int jobId = queuedJobs.front();
    queuedJobs.erase(queuedJobs.begin());
    RunJobEnd end;
    end.whole = true;
    const auto named = jobEnds.find(jobAlbums[jobId]);
    if (named != jobEnds.end()) end = named->second;
    if (run) run->JobEnded(jobId, end);
  }
}
