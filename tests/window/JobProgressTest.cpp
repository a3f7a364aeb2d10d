// The progress of a job as the user sees it: the bar at the status row's
// right end of the real main window, and the task-bar entry's Update signals
// as a stand-in dock on the test's own session bus hears them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window/AddressBar.h"
#include "app/window/JobProgress.h"
#include "app/window/MainForm.h"
#include "base/Clock.h"
#include "platform/GbkLiteral.h"
#include "tests/support/EventWait.h"
#include "tests/support/FileManagerFixture.h"

namespace {

struct Rect {
  int left, top, width, height;
  bool operator==(const Rect&) const = default;
};

Rect RectOf(const platform::Control& control) {
  return {control.Left(), control.Top(), control.Width(), control.Height()};
}

std::vector<Rect> EveryControl() {
  return {RectOf(OpenFolderCheck), RectOf(AutoDownloadCheck), RectOf(AutoScrollCheck),
          RectOf(AddressBox),      RectOf(ParseButton),       RectOf(StatusBar),
          RectOf(BrowserView)};
}

GtkAllocation AllocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

// The label (0), the action button (1) and the bar (2) inside the status
// line's frame.
constexpr int kBar = 2;

GtkWidget* StatusRowChild(int index) {
  GtkWidget* row = gtk_bin_get_child(GTK_BIN(StatusBar.Widget()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  auto* child = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return child;
}

bool Drawn(GtkWidget* widget) { return gtk_widget_get_mapped(widget); }

class JobProgressTest : public testing::Test {
protected:
  void SetUp() override {
    CreateMainForm();
    ASSERT_TRUE(WaitFor([] { return Drawn(StatusBar.Widget()); }));
  }
  void TearDown() override {
    ProgramJobProgress().Idle();
    ReleaseMainForm();
  }
};

TEST_F(JobProgressTest, TheBarShowsTheJobAtTheStatusRowsRightEndAndMovesNothing) {
  PrivateBus bus;
  SetStatus("正在下载 3/12"_gbk);
  const std::string text = StatusBar.StatusText();
  const std::vector<Rect> before = EveryControl();
  const GtkAllocation frameBefore = AllocationOf(StatusBar.Widget());
  EXPECT_FALSE(StatusBar.ProgressShown());
  EXPECT_FALSE(Drawn(StatusRowChild(kBar)));

  struct Case {
    int done, toFetch;
    double fraction;
  };
  const Case cases[] = {{0, 12, 0.0}, {3, 12, 0.25}, {12, 12, 1.0}, {0, 0, 1.0}, {13, 12, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << "/" << c.toFetch);
    ProgramJobProgress().Report(c.done, c.toFetch);
    EXPECT_TRUE(StatusBar.ProgressShown());
    EXPECT_DOUBLE_EQ(StatusBar.ProgressFraction(), c.fraction);
    // Shown, the bar is drawn once the frame has laid its row out again.
    ASSERT_TRUE(WaitFor([] {
      GtkWidget* bar = StatusRowChild(kBar);
      return Drawn(bar) && AllocationOf(bar).x >= 0 && AllocationOf(bar).width > 1;
    }));
    const GtkAllocation frame = AllocationOf(StatusBar.Widget());
    const GtkAllocation bar = AllocationOf(StatusRowChild(kBar));
    const GtkAllocation label = AllocationOf(StatusRowChild(0));
    // At the right end, inside the frame, beside the text and no taller.
    EXPECT_GT(bar.width, 0);
    EXPECT_GT(bar.height, 0);
    EXPECT_GT(bar.x, frame.x + frame.width / 2);
    EXPECT_LE(bar.x + bar.width, frame.x + frame.width);
    EXPECT_GE(bar.x + bar.width, frame.x + frame.width - 12);
    EXPECT_GE(bar.y, frame.y);
    EXPECT_LE(bar.y + bar.height, frame.y + frame.height);
    EXPECT_LE(label.x + label.width, bar.x);
    EXPECT_EQ(frame.height, frameBefore.height);
    EXPECT_EQ(frame.y, frameBefore.y);
    EXPECT_EQ(EveryControl(), before);
    EXPECT_EQ(StatusBar.StatusText(), text);
  }

  ProgramJobProgress().Idle();
  EXPECT_FALSE(StatusBar.ProgressShown());
  ASSERT_TRUE(WaitFor([] { return !Drawn(StatusRowChild(kBar)); }));
  EXPECT_EQ(EveryControl(), before);
  EXPECT_EQ(StatusBar.StatusText(), text);
  // The resize rule lays the status line out as before, bar or none.
  ProgramJobProgress().Report(1, 2);
  OnFormResized(1000, 600);
  EXPECT_EQ(StatusBar.Top(), 600 - StatusBar.Height());
  EXPECT_EQ(StatusBar.Height(), before[5].height);
  EXPECT_EQ(StatusBar.Width(), 1000);
}

// One Update as the listener recorded it, as a JSON line.
std::string Update(double progress, bool progressVisible, long count, bool countVisible) {
  char progressText[32];
  std::snprintf(progressText, sizeof progressText, "%.2f", progress);
  return std::string(R"({"app_uri": "application://org.vantoro.Vantoro.desktop", )") +
         R"("count": ["Int64", )" + std::to_string(count) + R"(], "count-visible": ["Boolean", )" +
         (countVisible ? "true" : "false") +
         R"(], "path": "/org/vantoro/Vantoro/LauncherEntry", )" + R"("progress": ["Double", )" +
         progressText + R"(], "progress-visible": ["Boolean", )" +
         (progressVisible ? "true" : "false") + "]}";
}

std::vector<std::string> WaitForLines(const std::string& path, std::size_t count) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (ReadLines(path).size() < count && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Anything more would have come by now as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return ReadLines(path);
}

// A stand-in dock on a session bus of the test's own, recording every
// Update signal it hears as a JSON line.
class Dock {
public:
  Dock()
      : record_(folder_.Path() + "/updates"),
        listener_({"/usr/bin/python3", PROGRESS_TEST_SOURCE_DIR "/launcher_listener.py", record_}) {
  }

  // True once the bus runs and the listener hears it.
  bool Listens() const { return !bus_.Address().empty() && listener_.FirstLine() == "ready"; }

  // The first `count` Updates heard, and any that came soon after.
  std::vector<std::string> Heard(std::size_t count) const { return WaitForLines(record_, count); }

private:
  PrivateBus bus_;  // first: the listener joins the bus it starts
  TempFolder folder_;
  std::string record_;
  ChildProcess listener_;
};

TEST_F(JobProgressTest, TheTaskBarEntryHearsProgressAndWaitingJobs) {
  Dock dock;
  ASSERT_TRUE(dock.Listens());

  JobProgress& progress = ProgramJobProgress();
  progress.Report(0, 4);
  progress.Report(1, 4);
  progress.Report(1, 4);  // nothing new: no signal
  progress.SetWaitingJobs(2);
  progress.Report(4, 4);
  progress.SetWaitingJobs(0);
  progress.Idle();
  progress.Idle();  // nothing new: no signal

  const std::vector<std::string> expected = {
      Update(0, true, 0, false), Update(0.25, true, 0, false), Update(0.25, true, 2, true),
      Update(1, true, 2, true),  Update(1, true, 0, false),    Update(0, false, 0, false),
  };
  std::vector<std::string> heard = dock.Heard(expected.size());
  // The listener writes the numbers as python prints them.
  for (std::string& line : heard) {
    for (const auto& [python, fixed] :
         {std::pair{"0.0]", "0.00]"}, {"0.25]", "0.25]"}, {"1.0]", "1.00]"}}) {
      if (const auto at = line.find(python); at != std::string::npos) {
        line.replace(at, std::string(python).size(), fixed);
      }
    }
  }
  EXPECT_EQ(heard, expected);
}

// The progress each Update carried, as the listener recorded it.
std::vector<double> ProgressHeard(const std::vector<std::string>& lines) {
  const std::string key = R"("progress": ["Double", )";
  std::vector<double> heard;
  for (const std::string& line : lines) {
    const auto at = line.find(key);
    if (at != std::string::npos)
      heard.push_back(std::strtod(line.c_str() + at + key.size(), nullptr));
  }
  return heard;
}

// The bar follows every photo of a huge album; the task bar hears steps of
// a thousandth, and full only at the last photo.
TEST_F(JobProgressTest, OnAHugeAlbumTheTaskBarHearsThousandthsOnly) {
  Dock dock;
  ASSERT_TRUE(dock.Listens());

  constexpr int kPhotos = 100000;
  JobProgress& progress = ProgramJobProgress();
  for (int onDisk = 0; onDisk <= 250; ++onDisk) progress.Report(onDisk, kPhotos);
  EXPECT_DOUBLE_EQ(StatusBar.ProgressFraction(), 0.0025);
  progress.Report(kPhotos - 1, kPhotos);
  progress.Report(kPhotos, kPhotos);
  progress.Idle();

  const std::vector<double> expected = {0, 0.001, 0.002, 0.999, 1, 0};
  EXPECT_EQ(ProgressHeard(dock.Heard(expected.size())), expected);
}

TEST_F(JobProgressTest, WithoutASessionBusTheBarStillShows) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantoro-bus", 1);
  ProgramJobProgress().SetWaitingJobs(3);
  ProgramJobProgress().Report(2, 4);
  EXPECT_TRUE(StatusBar.ProgressShown());
  EXPECT_DOUBLE_EQ(StatusBar.ProgressFraction(), 0.5);
  ProgramJobProgress().Idle();
  EXPECT_FALSE(StatusBar.ProgressShown());
}

}  // namespace
