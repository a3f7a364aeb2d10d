// The album job's fetch path with photos in flight at once, as the program
// runs it: one AlbumJob over an album page that lists the addresses, beside
// a stand-in of the window that answers at once (no cookies, 完成后打开目录
// unticked). The job squares its folder with its record, picks the photos by
// its turns and the host's pace, up to as many at once as it runs, and each
// PhotoDownload streams its tries into a temporary file through the photo's
// sink, has it judged whole by the decoder and renames it to N.jpg; a 429 or
// 503 retries the photo after the retry policy's wait and steps the host down
// as the pace says, and a Retry-After pauses the host. Run by
// parallel_bench.py beside curl and aria2c, whose report shows the requests
// nginx had under way at once; prints the photos, the saved and the failed
// ones; exits 1 when a photo was not saved.
//
//     parallel_fetch_path ADDRESS_LIST FOLDER [CA_FILE]
#include <cstdio>
#include <fstream>
#include <string>

#include "app/job/AlbumJob.h"
#include "app/job/AlbumJobHost.h"
#include "app/job/HostPace.h"
#include "app/job/JobSnapshot.h"
#include "app/page/AlbumPage.h"
#include "http/HttpFetch.h"
#include "http/TransferSeam.h"
#include "platform/MainLoop.h"

namespace {

// What the job gets from around it: every answer at once, on the main loop;
// the boxes it would show and the end it would announce go nowhere. It
// keeps what the job last published.
class BenchSurroundings : public AlbumJobHost, public JobObserver {
public:
  JobSnapshot last;

  platform::PendingCall ReadBodyMarkup(std::function<void(std::string)> /*done*/) override {
    return {};
  }
  std::string PageAddress() const override { return kPage; }
  platform::PendingCall CountMarkedTexts(std::string_view /*sectionLeft*/,
                                         std::string_view /*sectionRight*/,
                                         std::string_view /*itemLeft*/,
                                         std::string_view /*itemRight*/,
                                         std::function<void(int)> /*done*/) override {
    return {};
  }
  void ScrollToEnd() override {}
  platform::PendingCall ScrolledToEnd(std::function<void(bool)> /*done*/) override { return {}; }
  int PageLoadsStarted() const override { return 0; }
  bool AutoScrollTicked() const override { return false; }
  platform::PendingCall ShowMessageBox(std::string_view /*gbkText*/, int /*style*/,
                                       std::function<void()> /*closed*/) override {
    return {};
  }
  platform::PendingCall ShowChoiceBox(std::string_view /*gbkText*/, int /*style*/,
                                      std::string_view /*secondButton*/,
                                      std::function<void(bool second)> /*answered*/) override {
    return {};
  }
  bool AutoDownloadTicked() const override { return true; }
  bool OpenFolderTicked() const override { return false; }
  platform::PendingCall CookiesFor(std::string_view /*address*/,
                                   std::function<void(std::vector<std::string>)> done) override {
    return platform::StartTimer(0, [done = std::move(done)] { done({}); });
  }
  platform::PendingCall OpenFolders(const std::vector<std::string>& /*gbkPaths*/,
                                    std::function<void(bool)> done) override {
    return platform::StartTimer(0, [done = std::move(done)] { done(false); });
  }
  void ShowEndBox(std::string_view /*gbkText*/, int /*style*/) override {}
  void AnnounceJobEnd(std::string_view /*albumName*/, int /*photosFetched*/,
                      std::string_view /*outcome*/, std::string_view /*folder*/) override {}
  void ShowStatus(std::string_view /*message*/) override {}

  void JobChanged(const JobSnapshot& job, JobChange /*change*/) override { last = job; }

  static constexpr const char* kPage = "http://127.0.0.1/bench/album";
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: parallel_fetch_path ADDRESS_LIST FOLDER [CA_FILE]\n");
    return 2;
  }
  platform::BindMainLoopThread();
  http::SetCompletionPoster(platform::PostToMainLoop);
  if (argc > 3) http::SetDefaultTrustFile(argv[3]);
  AlbumPage page;
  page.empty = false;
  std::ifstream list(argv[1]);
  for (std::string address; std::getline(list, address);) {
    if (!address.empty()) page.addresses.Append(std::move(address));
  }
  if (page.Found() == 0) return 1;
  page.countText = std::to_string(page.Found());
  page.albumName = "bench";
  page.address = BenchSurroundings::kPage;

  BenchSurroundings surroundings;
  HostPace pace;
  AlbumJob job(1, std::move(page), argv[2], surroundings, pace, surroundings,
               {.showFolder = {}, .leftFetching = [] {}, .done = [] { platform::QuitMainLoop(); }});
  job.Start();
  platform::RunMainLoop();
  const AlbumJobResult& result = surroundings.last.result;
  std::printf("%d photos, %d saved, %d failed\n", result.photoCount, result.saved, result.failed);
  return result.saved == result.photoCount ? 0 : 1;
}
