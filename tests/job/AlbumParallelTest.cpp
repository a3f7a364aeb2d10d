// Photos of an album fetched side by side: at most 6 requests at once to a
// host, names by page order whatever arrives first, a host that takes one
// request at a time, pauses or asks for a long rest handled by itself and
// holding back no other host, and the status row's progress bar. Each case
// but the last has loopback hosts of its own, so that what one host taught
// the program does not carry over.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window/MainForm.h"
#include "base/Clock.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/support/AlbumJobFixture.h"
#include "tests/support/AlbumSite.h"
#include "tests/support/AlbumTestMain.h"
#include "tests/support/LoopbackServer.h"

namespace {

using Response = LoopbackServer::Response;

Response Photo(const std::string& path) {
  Response response;
  response.contentType = "image/jpeg";
  response.body = AlbumSite::PhotoBytes(path);
  return response;
}

// A photo host that knows how many of its requests are being answered at
// once. `answer` gets each request's path and how many others were being
// answered as it arrived, and may take its time.
class CountingHost {
public:
  using Answer = std::function<Response(const std::string& path, int othersAtOnce)>;

  explicit CountingHost(Answer answer) : answer_(std::move(answer)) {}

  std::string Address(const std::string& path) const { return server_.Address(path); }
  std::vector<std::string> Requested() const { return server_.RequestedPaths(); }

  int MostAtOnce() const {
    std::lock_guard lock(mutex_);
    return most_;
  }
  // Paths in the order their answers were given.
  std::vector<std::string> Answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  // Lets an answer wait until `count` others have been given, or 10 s.
  void WaitForAnswers(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return answered_.size() >= count; });
  }

private:
  Response Respond(const LoopbackServer::Request& request) {
    int others = 0;
    {
      std::lock_guard lock(mutex_);
      others = atOnce_++;
      most_ = std::max(most_, atOnce_);
    }
    Response response = answer_(request.path, others);
    {
      std::lock_guard lock(mutex_);
      --atOnce_;
      answered_.push_back(request.path);
    }
    changed_.notify_all();
    return response;
  }

  Answer answer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int atOnce_ = 0;
  int most_ = 0;
  std::vector<std::string> answered_;
  LoopbackServer server_{
      [this](const LoopbackServer::Request& request) { return Respond(request); }};
};

// An album page in GBK whose photo list holds `addresses`, as the site writes it.
std::string PageListing(const std::string& name, const std::vector<std::string>& addresses) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>album</title></head><body>"
      "<h1><span id=\"album-name\">" +
      name + "</span></h1><p><span id=\"album-count\">" + std::to_string(addresses.size()) +
      "</span></p><div id=\"photo-list\"><div class=\"photos\"><div class=\"row\">"
      "<span class=\"items\">";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    page +=
        "<a href=\"#\">{\"url\":\"" + addresses[i] + "\",\"n\":" + std::to_string(i + 1) + "}</a>";
  }
  return page + "</span></div></div></div></body></html>";
}

// Photo paths whose names say nothing of their place on the page.
std::vector<std::string> ScatteredPaths(int count) {
  std::vector<std::string> paths;
  for (int n = 1; n <= count; ++n)
    paths.push_back("/img/" + std::to_string(7919 * n % 1000) + ".jpg");
  return paths;
}

// "状态：" before a status text, ";" after it.
std::string Status(const std::string& message) {
  return "\xD7\xB4\xCC\xAC\xA3\xBA" + message + ";";
}

// The photo files in a folder, leaving out hidden temporary ones.
std::size_t PhotoFiles(const std::string& folder) {
  const std::vector<std::string> names = PhotoFolderNames(folder);
  return static_cast<std::size_t>(std::count_if(
      names.begin(), names.end(), [](const std::string& name) { return name[0] != '.'; }));
}

// The status line at the end of an album whose every photo this job saved,
// with 完成后打开目录 unticked: the end says where the folder is.
std::string DoneStatus(const std::string& gbkName, const std::string& utf8Folder) {
  return Status("“"_gbk + gbkName + "”下载完成 相册目录: "_gbk + platform::Utf8ToGbk(utf8Folder));
}

class AlbumParallelTest : public AlbumWindowTest {
protected:
  void SetUp() override {
    AutoDownloadCheck.SetCheckState(1);
    OpenFolderCheck.SetCheckState(0);
  }
  void TearDown() override {
    for (const std::string& folder : madeFolders) std::filesystem::remove_all(folder);
  }

  // Opens the album `name` (GBK) at /album/<id>, listing `paths` on `host`;
  // returns its folder (UTF-8).
  std::string ShowAlbum(const std::string& id, const std::string& name, const CountingHost& host,
                        const std::vector<std::string>& paths) {
    std::vector<std::string> addresses;
    addresses.reserve(paths.size());
    for (const std::string& path : paths) addresses.push_back(host.Address(path));
    return ShowAlbumOf(id, name, addresses);
  }

  // Opens the album `name` (GBK) at /album/<id>, listing `addresses`;
  // returns its folder (UTF-8).
  std::string ShowAlbumOf(const std::string& id, const std::string& name,
                          const std::vector<std::string>& addresses) {
    site->AddPage("/album/" + id, PageListing(name, addresses), "gbk");
    EXPECT_TRUE(OpenPage(site->Address("/album/" + id)));
    madeFolders.push_back(
        AlbumRootEntry(name + "_共"_gbk + std::to_string(addresses.size()) + "张"_gbk));
    return madeFolders.back();
  }

  static void ExpectSavedByPageOrder(const std::string& folder,
                                     const std::vector<std::string>& paths) {
    EXPECT_EQ(PhotoFolderNames(folder).size(), paths.size()) << "no temporary file is left";
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string name = std::to_string(i + 1) + ".jpg";
      EXPECT_TRUE(FileBytes((std::filesystem::path(folder) / name).string()) ==
                  AlbumSite::PhotoBytes(paths[i]))
          << name << " holds the photo of " << paths[i];
    }
  }

  std::vector<std::string> madeFolders;
};

TEST_F(AlbumParallelTest, SixPhotosAtOnceAreSavedUnderTheirPlaceOnThePage) {
  const std::vector<std::string> paths = ScatteredPaths(40);
  CountingHost* hostPointer = nullptr;
  CountingHost host([&](const std::string& path, int) {
    // Photo 1 is answered after every other one.
    if (path == paths[0]) hostPointer->WaitForAnswers(paths.size() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return Photo(path);
  });
  hostPointer = &host;
  const std::string folder = ShowAlbum("parallel", "并行"_gbk, host, paths);
  MessageBoxAnswerer boxes;
  StatusRecorder status(*site, "/img/");
  ASSERT_TRUE(ClickAndWait());

  EXPECT_LE(host.MostAtOnce(), 6);
  EXPECT_GE(host.MostAtOnce(), 5);
  ASSERT_EQ(host.Answered().size(), paths.size());
  EXPECT_EQ(host.Answered().back(), paths[0]);
  ExpectSavedByPageOrder(folder, paths);
  EXPECT_TRUE(boxes.Seen().empty());
  // The click's answer, then "正在下载N/40" for every N photos on disk,
  // whichever photos they are.
  std::vector<std::string> expected = {Status("正在读取页面"_gbk)};
  for (int n = 0; n <= 40; ++n)
    expected.push_back(Status("正在下载"_gbk + std::to_string(n) + "/40"));
  expected.push_back(DoneStatus("并行"_gbk, folder));
  EXPECT_EQ(status.Texts(), expected);
}

TEST_F(AlbumParallelTest, AHostThatTakesOneRequestAtATimeGetsOneAndEveryPhoto) {
  struct Case {
    std::string name;
    std::function<Response()> refusal;  // answer to a request while another is answered
  };
  const auto unavailable = [](const std::string& retryAfter) {
    Response response;
    response.status = 503;
    response.body = "<html><body>busy</body></html>";
    response.extraHeaders = retryAfter;
    return response;
  };
  const Case cases[] = {
      {"503", [&] { return unavailable(""); }},
      {"503 with Retry-After: 1", [&] { return unavailable("Retry-After: 1\r\n"); }},
      {"connection closed unanswered",
       [] {
         Response response;
         response.noAnswer = true;
         return response;
       }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    std::mutex mutex;
    int refusals = 0;
    CountingHost host([&](const std::string& path, int othersAtOnce) {
      if (othersAtOnce > 0) {
        std::lock_guard lock(mutex);
        ++refusals;
        return c.refusal();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return Photo(path);
    });
    const std::vector<std::string> paths = ScatteredPaths(12);
    const std::string folder = ShowAlbum("one-" + std::to_string(number),
                                         "单连接"_gbk + std::to_string(number), host, paths);
    MessageBoxAnswerer boxes;
    StatusRecorder status(*site, "/img/");
    ASSERT_TRUE(ClickAndWait());

    ExpectSavedByPageOrder(folder, paths);
    EXPECT_TRUE(boxes.Seen().empty()) << "no photo failed";
    EXPECT_EQ(status.Texts().back(), DoneStatus("单连接"_gbk + std::to_string(number), folder));
    // Only the requests of the first round, sent before the first refusal
    // came back, found another one being answered.
    std::lock_guard lock(mutex);
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 5);
  }
}

TEST_F(AlbumParallelTest, AHostAskingForAnHoursRestGetsNoFurtherRequestFromTheJob) {
  const std::vector<std::string> paths = ScatteredPaths(20);
  bool rested = false;
  CountingHost host([&](const std::string& path, int) {
    if (path == paths[4] && !rested) {
      Response response;
      response.status = 503;
      response.body = "<html><body>come back later</body></html>";
      response.extraHeaders = "Retry-After: 3600\r\n";
      return response;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Photo(path);
  });
  const std::string folder = ShowAlbum("rest", "休息"_gbk, host, paths);
  MessageBoxAnswerer boxes;
  const auto clicked = SteadyClock::now();
  ASSERT_TRUE(ClickAndWait());
  EXPECT_LT(SteadyClock::now() - clicked, std::chrono::seconds(5));

  // Photo 5 started among the first six: beside it at most five others were
  // under way, and at most five more started as those ended, none later.
  const std::vector<std::string> requested = host.Requested();
  EXPECT_LE(requested.size(), 11U);
  for (const std::string& path : requested) {
    const auto place = std::find(paths.begin(), paths.end(), path) - paths.begin();
    EXPECT_LT(place, 11) << path;
    EXPECT_EQ(std::count(requested.begin(), requested.end(), path), 1) << path;
  }
  const std::size_t saved = PhotoFolderNames(folder).size();
  EXPECT_FALSE(std::filesystem::exists(folder + "/5.jpg"));
  ASSERT_EQ(boxes.Seen().size(), 1U);
  const std::string failed = std::to_string(paths.size() - saved);
  EXPECT_TRUE(boxes.Seen()[0].text.starts_with("“休息”下载结束,有"_gbk + failed +
                                               "张照片下载失败,再次点击解析相册可补下\n"
                                               "服务器要求60分钟后再试 "_gbk +
                                               failed + "张(第"_gbk))
      << platform::GbkToUtf8(boxes.Seen()[0].text);

  // The rest lasts for that job: the next click fetches what it left.
  rested = true;
  MessageBoxAnswerer later;
  ASSERT_TRUE(ClickAndWait());
  ExpectSavedByPageOrder(folder, paths);
  EXPECT_TRUE(later.Seen().empty());
}

TEST_F(AlbumParallelTest, AHostThatMayNotStartHoldsBackNoOtherHost) {
  // The held host answers its first request with a 503, then takes its time
  // or pauses; photos 1 and 8 are its, the others the free host's, which
  // keeps every place the held host leaves.
  struct Case {
    std::string name;
    std::string firstAnswerHeaders;  // of the 503
    int heldMs;                      // each later answer of the held host
    int pauseMs;                     // the least time from its first request to the second
  };
  const Case cases[] = {
      // One at a time from its 503 on, 3 s a photo: its photo 8 waits while
      // photo 1's retry runs.
      {"a slow host", "", 3000, 0},
      // Retry-After: 40 is a pause of 2 s at the tests' retry scale.
      {"a host that asks for a pause", "Retry-After: 40\r\n", 0, 1900},
  };
  constexpr int kPhotos = 22;
  const std::vector<int> heldPlaces = {0, 7};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    std::mutex mutex;
    std::vector<std::string> answered;  // by both hosts, in order
    std::vector<SteadyClock::time_point> heldArrivals;
    const auto answer = [&](const std::string& path, Response response) {
      std::lock_guard lock(mutex);
      answered.push_back(path);
      return response;
    };
    CountingHost held([&](const std::string& path, int) {
      bool first = false;
      {
        std::lock_guard lock(mutex);
        first = heldArrivals.empty();
        heldArrivals.push_back(SteadyClock::now());
      }
      if (first) {
        Response busy;
        busy.status = 503;
        busy.body = "<html><body>busy</body></html>";
        busy.extraHeaders = c.firstAnswerHeaders;
        return answer(path, busy);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(c.heldMs));
      return answer(path, Photo(path));
    });
    CountingHost free([&](const std::string& path, int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return answer(path, Photo(path));
    });
    std::vector<std::string> paths;
    std::vector<std::string> addresses;
    std::vector<std::string> heldPaths;
    for (int place = 0; place < kPhotos; ++place) {
      const bool isHeld =
          std::find(heldPlaces.begin(), heldPlaces.end(), place) != heldPlaces.end();
      paths.push_back((isHeld ? "/held/" : "/free/") + std::to_string(place + 1) + ".jpg");
      addresses.push_back((isHeld ? held : free).Address(paths.back()));
      if (isHeld) heldPaths.push_back(paths.back());
    }
    const std::string folder = ShowAlbumOf("two-hosts-" + std::to_string(number),
                                           "两台"_gbk + std::to_string(number), addresses);
    MessageBoxAnswerer boxes;
    ASSERT_TRUE(ClickAndWait());

    ExpectSavedByPageOrder(folder, paths);
    EXPECT_TRUE(boxes.Seen().empty()) << "no photo failed";
    EXPECT_EQ(free.MostAtOnce(), 5) << "the free host had every place the held one left";
    std::lock_guard lock(mutex);
    // Every photo of the free host came before the held host's second answer.
    ASSERT_EQ(answered.size(), paths.size() + 1);
    const auto freeAnswered = static_cast<std::ptrdiff_t>(paths.size() - heldPaths.size());
    for (auto it = answered.begin() + 1; it != answered.begin() + 1 + freeAnswered; ++it) {
      EXPECT_TRUE(it->starts_with("/free/")) << *it;
    }
    // The held host kept its own pace: the pause, then one request at a time.
    ASSERT_EQ(heldArrivals.size(), 3U) << "the 503 and one request for each held photo";
    EXPECT_GE(heldArrivals[1] - heldArrivals[0], std::chrono::milliseconds(c.pauseMs));
    EXPECT_GE(heldArrivals[2] - heldArrivals[1], std::chrono::milliseconds(c.heldMs));
  }
}

TEST_F(AlbumParallelTest, TheProgressBarShowsThePhotosOnDiskOfTheCount) {
  const std::vector<std::string> paths = PhotoPaths("bar", 8);
  site->AddPage("/album/bar", AlbumPage(*site, "进度"_gbk, "8", paths), "gbk");
  ASSERT_TRUE(OpenPage(site->Address("/album/bar")));
  madeFolders.push_back(AlbumRootEntry("进度_共8张"_gbk));
  const std::string folder = madeFolders.back();
  std::filesystem::create_directory(folder);
  for (const char* kept : {"/2.jpg", "/3.jpg"}) std::ofstream(folder + kept) << "kept";
  site->SetAnswer(paths[3], AlbumSite::Answer::NotFound);
  site->Hold(paths[7]);
  EXPECT_FALSE(StatusBar.ProgressShown());

  // Held at photo 8: 2 kept and 4 saved are on disk of the 8; photo 4 failed.
  bool shown = false;
  double fraction = 0;
  gint64 allButLastEnded = 0;
  WhenReady(
      [&] {
        if (!site->IsHeld(paths[7]) || PhotoFiles(folder) != 6 || site->Arrivals(paths[3]).empty())
          return false;
        if (allButLastEnded == 0) allButLastEnded = g_get_monotonic_time();
        return g_get_monotonic_time() - allButLastEnded > 200000;
      },
      [&] {
        shown = StatusBar.ProgressShown();
        fraction = StatusBar.ProgressFraction();
        site->Release(paths[7]);
      });
  MessageBoxAnswerer boxes;
  ASSERT_TRUE(ClickAndWait());

  EXPECT_TRUE(shown);
  EXPECT_DOUBLE_EQ(fraction, 6.0 / 8);
  EXPECT_FALSE(StatusBar.ProgressShown()) << "hidden once no job runs";
  EXPECT_EQ(boxes.Seen().size(), 1U);
}

}  // namespace
