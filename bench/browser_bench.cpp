// Reading a large album page out of the browser view, against the engine's
// own document.body.innerHTML on the same page in the same view. The read
// may take at most twice the engine's time; the run ends by printing the
// ratio and fails when it is over. It also prints what the count in the
// page, which automatic scrolling makes between two scrolls, costs beside
// the read, and the longest step each read holds the main loop for (the
// gap between two ticks of a 1 ms timer), against the frame of 16 ms: the
// engine's string in one piece, as a read once took it, beside the read in
// slices.
//
// Run under a display: xvfb-run -a bench/browser_bench [--photos=N]

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/Gbk.h"
#include "platform/LegacyMarkup.h"
#include "platform/MainLoop.h"
#include "platform/Toolkit.h"
#include "platform/WebView.h"
#include "platform/Window.h"

namespace {

int photoCount = 10000;
constexpr double kFrameMs = 16.0;
constexpr double kAllowedRatio = 2.0;
constexpr const char* kBaseline = "EngineInnerHtml";
constexpr const char* kMeasured = "ReadBodyMarkup";

// An album page in ordinary modern HTML, about 500 bytes of markup per
// photo. Addresses are relative to a page without a base, so that the
// engine fetches nothing.
std::string AlbumPage() {
  std::string body =
      "<div class=\"header\"><a href=\"profile\">Yoomap · 10001 的主页</a></div>\n"
      "<h1><span id=\"album-name\">春天的相册</span></h1>\n"
      "<p>共 <span id=\"album-count\">" +
      std::to_string(photoCount) +
      "</span> 张</p>\n"
      "<div id=\"photo-list\">\n<div class=\"photos\">\n";
  for (int i = 1; i <= photoCount; ++i) {
    const std::string n = std::to_string(i);
    body +=
        "<div class=\"photo\"><a href=\"photos/a1/" + n + ".jpg\" title=\"照片 " + n +
        " &amp; 说明\"><img src=\"thumbs/a1/" + n + ".jpg\" alt=\"第" + n +
        "张\" width=\"128\" height=\"96\"></a><p "
        "class=\"desc\">这是一张照片的说明文字，拍摄于公园。"
        "Taken in the park on a sunny afternoon &lt;spring&gt;.</p><span class=\"meta\">views 1024 "
        "comments 16 likes 256</span><span class=\"tags\">spring, park, flowers</span><script "
        "type=\"application/json\">{\"url\":\"http://127.0.0.1/"
        "photos/a1/" +
        n + ".jpg\",\"n\":" + n + ",\"w\":800,\"h\":600}</script></div>\n";
  }
  body +=
      "</div>\n<div class=\"list-end\"><div class=\"list-links\"><span class=\"back\">"
      "<a href=\"profile\">返回相册列表</a></span></div></div></div>\n";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>相册</title></head><body>\n" +
         body + "</body></html>";
}

platform::WebView* view = nullptr;

WebKitWebView* Web() { return WEBKIT_WEB_VIEW(view->Widget()); }

bool pageLoaded = false;

// Runs the main loop until an answer quits it; false when none came in 30 s.
bool RunUntilQuit() {
  bool expired = false;
  const platform::PendingCall guard = platform::StartTimer(30000, [&expired] {
    expired = true;
    platform::QuitMainLoop();
  });
  platform::RunMainLoop();
  return !expired;
}

bool LoadPage(const std::string& html) {
  g_signal_connect(Web(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     pageLoaded = true;
                     platform::QuitMainLoop();
                   }),
                   nullptr);
  webkit_web_view_load_html(Web(), html.c_str(), nullptr);
  return RunUntilQuit() && pageLoaded;
}

// The engine's own serialisation, handed over to this process as the read
// hands it over: evaluated, and its string taken out.
std::string EngineInnerHtml() {
  struct Answer {
    bool done = false;
    std::string markup;
  };
  auto answer = std::make_shared<Answer>();
  webkit_web_view_evaluate_javascript(
      Web(), "document.body.innerHTML", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Answer>> owned(static_cast<std::shared_ptr<Answer>*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          (*owned)->markup = text;
          g_free(text);
          g_object_unref(value);
        }
        (*owned)->done = true;
        platform::QuitMainLoop();
      },
      new std::shared_ptr<Answer>(answer));
  RunUntilQuit();
  return answer->markup;
}

void BM_EngineInnerHtml(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string markup = EngineInnerHtml();
    bytes = markup.size();
    benchmark::DoNotOptimize(markup.data());
  }
  state.counters["markup_bytes"] = static_cast<double>(bytes);
}

void BM_ReadBodyMarkup(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string markup;
    const platform::PendingCall read = view->ReadBodyMarkup([&markup](std::string answer) {
      markup = std::move(answer);
      platform::QuitMainLoop();
    });
    RunUntilQuit();
    bytes = markup.size();
    benchmark::DoNotOptimize(markup.data());
  }
  state.counters["markup_bytes"] = static_cast<double>(bytes);
}

// What automatic scrolling does between two scrolls instead of a full read:
// counting the photo addresses inside the list in the page's own process.
void BM_CountMarkedTexts(benchmark::State& state) {
  int count = 0;
  for (auto _ : state) {
    const platform::PendingCall counted =
        view->CountMarkedTexts("<div id=\"photo-list\">", "</a></span></div></div></div>",
                               "\"url\":\"", "\",\"", [&count](int answer) {
                                 count = answer;
                                 platform::QuitMainLoop();
                               });
    RunUntilQuit();
  }
  state.counters["photos"] = count;
}

// The two steps the read adds to the engine's work, for the breakdown.
void BM_LegacyRewrite(benchmark::State& state) {
  const std::string modern = EngineInnerHtml();
  for (auto _ : state) benchmark::DoNotOptimize(platform::LegacyMarkup(modern).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * modern.size()));
}

void BM_GbkConversion(benchmark::State& state) {
  const std::string legacy = platform::LegacyMarkup(EngineInnerHtml());
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf8ToGbk(legacy).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * legacy.size()));
}

// The longest gap between two ticks of a 1 ms timer while `read` runs the
// main loop until its answer quits it, in ms: the longest step the read's
// answers hold the loop for.
template <typename Read>
double LongestStepMs(Read read) {
  struct Ticks {
    gint64 last = 0;
    gint64 longest = 0;
  } ticks;
  ticks.last = g_get_monotonic_time();
  const guint source = g_timeout_add(
      1,
      +[](gpointer data) -> gboolean {
        auto* seen = static_cast<Ticks*>(data);
        const gint64 now = g_get_monotonic_time();
        seen->longest = std::max(seen->longest, now - seen->last);
        seen->last = now;
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  read();
  g_source_remove(source);
  return static_cast<double>(std::max(ticks.longest, g_get_monotonic_time() - ticks.last)) / 1000.0;
}

// Prints the longest main-loop step of each kind of read, the worst of a few.
bool ReportLongestSteps() {
  double engine = 0;
  double sliced = 0;
  for (int round = 0; round < 5; ++round) {
    engine = std::max(engine, LongestStepMs([] { EngineInnerHtml(); }));
    sliced = std::max(sliced, LongestStepMs([] {
                        const platform::PendingCall call = view->ReadBodyMarkup(
                            [](const std::string&) { platform::QuitMainLoop(); });
                        RunUntilQuit();
                      }));
  }
  std::printf(
      "longest main-loop step, worst of 5 reads: engine's string in one piece %.1f ms, "
      "ReadBodyMarkup %.1f ms (frame %.0f ms): %s\n",
      engine, sliced, kFrameMs, sliced <= kFrameMs ? "within" : "OVER");
  return sliced <= kFrameMs;
}

// Prints as the console does, then compares the read with the engine's time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions, the mean stands for the runs.
      const bool counts = run.run_type == Run::RT_Iteration ||
                          (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean");
      if (counts) seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // True when the read kept within its allowance.
  bool Report() const {
    const auto baseline = seconds_.find(std::string("BM_") + kBaseline);
    const auto measured = seconds_.find(std::string("BM_") + kMeasured);
    if (baseline == seconds_.end() || measured == seconds_.end()) return true;
    const auto count = seconds_.find("BM_CountMarkedTexts");
    if (count != seconds_.end()) {
      std::printf("CountMarkedTexts / %s = %.2f\n", kMeasured, count->second / measured->second);
    }
    const double ratio = measured->second / baseline->second;
    std::printf("%s / %s = %.2f (allowed %.1f): %s\n", kMeasured, kBaseline, ratio, kAllowedRatio,
                ratio <= kAllowedRatio ? "within" : "OVER");
    return ratio <= kAllowedRatio;
  }

private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("--photos=")) photoCount = std::stoi(argument.substr(9));
  }
  if (!platform::InitializeToolkit()) {
    std::fprintf(stderr, "no display: run the benchmark under xvfb-run\n");
    return 1;
  }
  platform::Window mainWindow;
  platform::WebView browser;
  view = &browser;
  mainWindow.Create("Vantoro browser benchmark", nullptr, 0, 0, 800, 600);
  browser.Create(mainWindow, "", 0, 0, 800, 600);
  browser.SetSilent(true);

  const std::string page = AlbumPage();
  if (!LoadPage(page)) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  // The first evaluation after a load waits for the layout; neither side pays for it.
  const std::size_t modernBytes = EngineInnerHtml().size();
  std::printf("page: %d photos, %zu bytes of markup as the engine writes it\n", photoCount,
              modernBytes);
  const bool stepsWithin = ReportLongestSteps();

  benchmark::RegisterBenchmark("BM_EngineInnerHtml", BM_EngineInnerHtml)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ReadBodyMarkup", BM_ReadBodyMarkup)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_CountMarkedTexts", BM_CountMarkedTexts)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_LegacyRewrite", BM_LegacyRewrite)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_GbkConversion", BM_GbkConversion)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Report() && stepsWithin ? 0 : 1;
}
