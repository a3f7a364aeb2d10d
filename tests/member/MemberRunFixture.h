#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/member/MemberRun.h"
#include "base/Clock.h"

// A member run's surroundings without a display: the member page's links,
// the person's choice, album pages whose status and check are set per
// address, and jobs that end a moment after they are queued.
class FakeRunHost : public MemberRunHost {
public:
  struct Opened {
    std::string address;
    SteadyClock::time_point at;
  };

  std::string pageAddress = "http://h/7/albums";
  std::vector<PageLink> links;
  std::optional<std::vector<bool>> choice;           // nothing: the person cancels
  std::map<std::string, std::deque<int>> statuses;   // answered in turn; 200 once they run out
  std::map<std::string, AlbumPageOutcome> outcomes;  // Queued unless named
  std::map<std::string, RunJobEnd> jobEnds;          // whole unless named
  bool jobsEnd = true;
  bool autoScroll = false;     // "自动滚动到底部" as the run starts
  std::vector<bool> scrolled;  // each check's scrolling  // false: queued jobs wait until EndJobs()

  MemberRun* run = nullptr;
  std::vector<Opened> opened;
  std::vector<std::string> statusLines;
  std::vector<std::string> ends;
  std::map<int, std::string> jobAlbums;  // job id → album page address
  std::vector<int> queuedJobs;           // jobs not yet ended, in order
  std::vector<int> awaitingJobs;         // jobs of pages that await the person's answer

  platform::PendingCall CollectLinks(
      std::function<void(std::string, std::vector<PageLink>)> done) override;
  platform::PendingCall ChooseLinks(
      const std::vector<PageLink>& offered,
      std::function<void(std::optional<std::vector<bool>>)> chosen) override;
  platform::PendingCall OpenAlbumPage(std::string_view address,
                                      std::function<void(int)> loaded) override;
  bool AutoScrollTicked() const override { return autoScroll; }
  platform::PendingCall CheckAlbumPage(bool scrolled,
                                       std::function<void(AlbumPageOutcome, int)> checked) override;
  void ShowRunStatus(std::string_view message) override { statusLines.emplace_back(message); }
  void ShowRunEnd(std::string_view message) override { ends.emplace_back(message); }

  // Ends every queued job, as its album's jobEnds entry says.
  void EndJobs();

  std::vector<PageLink> offeredLinks;  // what the chooser was shown

private:
  int jobsMade_ = 0;
  std::vector<platform::PendingCall> endings_;
};
