/*
 * Stands in for what a download job needs from outside: each request or report becomes a line of
 * text in one log, and requests that expect an answer are also held until the test gives it.
 * Requests go through Hold, which logs the line and keeps the callback; Answer later picks one by
 * the start of its line and runs the callback. Reports such as status texts and job changes are
 * only logged. Take hands over the log and empties it, so a test compares just the lines since its
 * last Take, while held calls stay held.
 */
#include "tests/job/FakeSurroundings.h"

#include <algorithm>
#include <utility>

// Has no default case; a value outside the listed states falls through to "?".
std::string StateName(JobState state) {
  switch (state) {
    case JobState::AwaitingAnswer:
      return "AwaitingAnswer";
    case JobState::Waiting:
      return "Waiting";
    case JobState::Preparing:
      return "Preparing";
    case JobState::SharingCookies:
      return "SharingCookies";
    case JobState::Fetching:
      return "Fetching";
    case JobState::Stopping:
      return "Stopping";
    case JobState::Ending:
      return "Ending";
    case JobState::Done:
      return "Done";
  }
  return "?";
}

std::vector<std::string> FakeSurroundings::Take() { return std::exchange(seen_, {}); }

// The HeldCall is shared so that it outlives its place in held_ while its answer runs. The line is
// logged at once, before any answer.
platform::PendingCall FakeSurroundings::Hold(std::string line, std::function<void()> answer) {
  auto call = std::make_shared<HeldCall>();
  call->line = std::move(line);
  call->answer = std::move(answer);
  seen_.push_back(call->line);
  held_.push_back(call);
  // The kind is the text before the first colon, or the whole line without one: "cookies: x" is
  // logged as "cancelled cookies", "at end" as "cancelled at end". The returned action captures
  // this, so the object must still exist when it runs.
  const std::string kind = call->line.substr(0, call->line.find(':'));
  return {call->link, [this, kind] { seen_.push_back("cancelled " + kind); }};
}

// Answers the oldest call still wanted whose line starts with kind; false means there was none. As
// this is a prefix match, "box" finds message boxes and choice boxes alike.
bool FakeSurroundings::Answer(std::string_view kind) {
  const auto found = std::find_if(held_.begin(), held_.end(), [kind](const auto& call) {
    return call->link.Wanted() && call->line.starts_with(kind);
  });
  if (found == held_.end()) return false;
  // Copied and erased before the answer runs, because the answer may hold a new call, which
  // changes held_ and would invalidate the iterator.
  const std::shared_ptr<HeldCall> call = *found;
  held_.erase(found);
  if (call->link.Claim()) call->answer();
  return true;
}

// Calls no longer wanted may remain in held_, so they are left out of the count.
int FakeSurroundings::Held() const {
  return static_cast<int>(std::count_if(held_.begin(), held_.end(),
                                        [](const auto& call) { return call->link.Wanted(); }));
}

platform::PendingCall FakeSurroundings::ReadBodyMarkup(std::function<void(std::string)> done) {
  // The markup is read when the call is answered, so a test can still change it while the call is
  // held.
  return Hold("read", [this, done = std::move(done)] { done(markup); });
}

platform::PendingCall FakeSurroundings::CountMarkedTexts(std::string_view, std::string_view,
                                                         std::string_view, std::string_view,
                                                         std::function<void(int)> done) {
  // The arguments are neither logged nor used, and the answer is -1 whatever they are.
  return Hold("count", [done = std::move(done)] { done(-1); });
}

platform::PendingCall FakeSurroundings::ShowMessageBox(std::string_view gbkText, int style,
                                                       std::function<void()> closed) {
  return Hold("box: " + std::to_string(style) + " " + std::string(gbkText), std::move(closed));
}

platform::PendingCall FakeSurroundings::ScrolledToEnd(std::function<void(bool)> done) {
  return Hold("at end", [this, done = std::move(done)] { done(atEnd); });
}

platform::PendingCall FakeSurroundings::ShowChoiceBox(std::string_view gbkText, int style,
                                                      std::string_view secondButton,
                                                      std::function<void(bool second)> answered) {
  // The second button's caption follows in brackets, which tells this line from a plain message
  // box's. chooseSecond is read on answering.
  return Hold("box: " + std::to_string(style) + " " + std::string(gbkText) + " [" +
                  std::string(secondButton) + "]",
              [this, answered = std::move(answered)] { answered(chooseSecond); });
}

platform::PendingCall FakeSurroundings::CookiesFor(
    std::string_view address, std::function<void(std::vector<std::string>)> done) {
  // Answers with an empty list; only the address is logged.
  return Hold("cookies: " + std::string(address), [done = std::move(done)] { done({}); });
}

platform::PendingCall FakeSurroundings::OpenFolders(const std::vector<std::string>& gbkPaths,
                                                    std::function<void(bool)> done) {
  std::string line = "folder:";
  // All folders of one request share a line, so paths "a" and "b" give "folder: a b".
  for (const std::string& path : gbkPaths) line += " " + path;
  return Hold(line, [this, done = std::move(done)] { done(folderShown); });
}

void FakeSurroundings::ShowEndBox(std::string_view gbkText, int style) {
  // Logged without being held, as there is no callback to answer.
  seen_.push_back("end box: " + std::to_string(style) + " " + std::string(gbkText));
}

void FakeSurroundings::AnnounceJobEnd(std::string_view albumName, int photosFetched,
                                      std::string_view, std::string_view) {
  seen_.push_back("announce: " + std::string(albumName) + " " + std::to_string(photosFetched));
}

void FakeSurroundings::ShowStatus(std::string_view message) {
  seen_.push_back("status: " + std::string(message));
}

void FakeSurroundings::JobChanged(const JobSnapshot& job, JobChange change) {
  // The snapshot is kept for every change, also for those that log nothing.
  last_ = job;
  switch (change) {
    case JobChange::State:
      // Collects album names in the order their jobs start preparing; Take leaves this list alone.
      if (job.state == JobState::Preparing) prepared.push_back(job.albumName);
      seen_.push_back("state " + StateName(job.state));
      break;
    case JobChange::Squared:
      seen_.push_back("squared: " + job.updateWords);
      break;
    case JobChange::PhotoTurn:
      seen_.push_back("turn " + std::to_string(job.photoTurn));
      break;
    case JobChange::Progress:
      seen_.push_back("progress " + std::to_string(job.PhotosOnDisk()) + "/" +
                      std::to_string(job.progressOf));
      break;
    case JobChange::Waits:
      // Timed by the clock: the tests read the snapshot instead.
      break;
    case JobChange::Outcome:
      seen_.push_back("outcome: " + job.outcome);
      break;
    case JobChange::FolderAnswered:
      seen_.push_back(std::string("folder answered: ") + (job.folderShown ? "shown" : "not shown"));
      break;
    case JobChange::Cancelled:
      seen_.push_back("cancelled in " + StateName(job.state));
      break;
    case JobChange::Removed:
      seen_.push_back("removed " + job.albumName);
      break;
  }
}

void FakeSurroundings::WaitingJobsChanged(int count) {
  // This count goes on across calls to Take, which empties only the log.
  ++waitingTold;
  seen_.push_back("waiting " + std::to_string(count));
}
