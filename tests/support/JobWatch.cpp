#include "tests/support/JobWatch.h"

#include <map>

#include "app/job/JobSnapshot.h"
#include "app/window/JobWindow.h"
#include "platform/Gbk.h"

namespace {

const char* StateName(JobState state) {
  switch (state) {
    case JobState::AwaitingAnswer:
      return "awaiting an answer";
    case JobState::Waiting:
      return "waiting";
    case JobState::Preparing:
      return "preparing its folder";
    case JobState::SharingCookies:
      return "sharing cookies";
    case JobState::Fetching:
      return "fetching";
    case JobState::Stopping:
      return "stopping";
    case JobState::Ending:
      return "ending";
    case JobState::Done:
      return "done";
  }
  return "?";
}

// Where each unfinished job of the run stands, as its observers last heard,
// so that a wait that runs out says which step did not end.
class JobWatch : public JobObserver {
public:
  void JobChanged(const JobSnapshot& job, JobChange change) override {
    if (change == JobChange::Cancelled || change == JobChange::Removed ||
        job.state == JobState::Done) {
      unfinished_.erase(job.id);
    } else {
      unfinished_[job.id] = job;
    }
  }

  // One line for each unfinished job, or that none is left.
  std::string Describe() const {
    std::string text;
    for (const auto& [id, job] : unfinished_) {
      text += "\n  job " + std::to_string(id) + " (" + platform::GbkToUtf8(job.albumName) +
              "): " + StateName(job.state) + ", photo " + std::to_string(job.photoTurn) + " of " +
              std::to_string(job.photoCount) + "'s turn, " + std::to_string(job.photosInFlight) +
              " in flight of which " + std::to_string(job.photosWaiting) +
              " wait for a retry or a pause, " + std::to_string(job.result.saved) + " saved, " +
              std::to_string(job.result.failed) + " failed" +
              (job.outcome.empty() ? "" : ", its end known");
    }
    return text.empty() ? "\n  no job is left: the click itself has not ended" : text;
  }

private:
  std::map<int, JobSnapshot> unfinished_;
};

JobWatch& TheJobWatch() {
  // Told by the program's queue for the rest of the run: never destroyed.
  static JobWatch* const watch = [] {
    auto* made = new JobWatch;
    TheProgramJobs().queue.AddObserver(*made);
    return made;
  }();
  return *watch;
}

}  // namespace

void WatchJobs() { TheJobWatch(); }

std::string UnfinishedJobs() { return TheJobWatch().Describe(); }
