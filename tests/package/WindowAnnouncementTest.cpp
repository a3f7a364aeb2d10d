// What the desktop hears when an album ends while the user looks elsewhere:
// a notification through the session bus, and the window's urgency hint.
// The bus and the notification service are the test's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/GbkLiteral.h"
#include "platform/Notification.h"
#include "platform/Toolkit.h"
#include "platform/Window.h"
#include "platform/WindowAttention.h"
#include "tests/support/EventWait.h"
#include "tests/support/FileManagerFixture.h"

namespace {

class FakeNotifications {
public:
  // `mode` "click": the service clicks each notification that offers a
  // default action.
  explicit FakeNotifications(const std::string& mode = "")
      : service_({"/usr/bin/python3", PACKAGE_TEST_SOURCE_DIR "/fake_notifications.py",
                  folder_.Path() + "/record", mode}) {}

  bool Ready() const { return service_.FirstLine() == "ready"; }
  std::vector<std::string> Records() const { return ReadLines(folder_.Path() + "/record"); }

private:
  TempFolder folder_;
  ChildProcess service_;
};

class WindowAnnouncementTest : public testing::Test {
protected:
  void SetUp() override {
    window.Create("Vantoro"_gbk, nullptr, 10, 10, 300, 200);
    ASSERT_TRUE(WaitFor([this] { return gtk_widget_get_mapped(window.Widget()); }));
  }

  platform::Window window;
};

TEST_F(WindowAnnouncementTest, AWindowInTheBackgroundGetsANotificationAndTheUrgencyHint) {
  FakeNotifications service;
  ASSERT_TRUE(service.Ready());
  // No window manager gives the shown window the keyboard: it is not active.
  ASSERT_FALSE(platform::IsActiveWindow(window));

  platform::ShowNotification("春游_共3张"_gbk, "下载完成, 1张失败 & <重试>"_gbk);
  platform::RequestAttention(window);
  ASSERT_TRUE(WaitFor([&] { return !service.Records().empty(); }));
  EXPECT_EQ(
      service.Records(),
      std::vector<std::string>{
          R"({"app": "Vantoro", "icon": "org.vantoro.Vantoro", "summary": "春游_共3张", )"
          R"("body": "下载完成, 1张失败 &amp; &lt;重试&gt;", "desktop-entry": "org.vantoro.Vantoro"})"});
  EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window.Widget())));

  // Coming back to the window clears the hint; the next request sets it again.
  GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
  focus->focus_change.in = TRUE;
  focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window.Widget())));
  gtk_widget_event(window.Widget(), focus);
  gdk_event_free(focus);
  EXPECT_FALSE(gtk_window_get_urgency_hint(GTK_WINDOW(window.Widget())));
  platform::RequestAttention(window);
  EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window.Widget())));
}

TEST_F(WindowAnnouncementTest, TheNotificationOffersItsDefaultActionAndAClickRunsIt) {
  FakeNotifications service("click");
  ASSERT_TRUE(service.Ready());
  int opened = 0;
  platform::ShowNotification("春游"_gbk, "“春游”下载完成"_gbk, "打开目录"_gbk, [&] { ++opened; });
  ASSERT_TRUE(WaitFor([&] { return opened > 0; }));
  EXPECT_EQ(service.Records(),
            std::vector<std::string>{
                R"({"app": "Vantoro", "icon": "org.vantoro.Vantoro", "summary": "春游", )"
                R"("body": "“春游”下载完成", "desktop-entry": "org.vantoro.Vantoro", )"
                R"("actions": ["default", "打开目录"]})"});
  // Another notification's click runs its own action, once.
  int other = 0;
  platform::ShowNotification("家人"_gbk, "“家人”下载完成"_gbk, "打开目录"_gbk, [&] { ++other; });
  ASSERT_TRUE(WaitFor([&] { return other > 0; }));
  LetEventsRun(300);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(other, 1);
}

TEST_F(WindowAnnouncementTest, WithoutANotificationServiceNothingElseHappens) {
  platform::ShowNotification("春游_共3张"_gbk, "下载完成"_gbk);
  LetEventsRun(300);
  EXPECT_TRUE(window.Exists());
  EXPECT_FALSE(gtk_window_get_urgency_hint(GTK_WINDOW(window.Widget())));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The bus exists before the program's first bus call, which binds for good.
  const PrivateBus bus;
  if (!platform::InitializeToolkit()) {
    fprintf(stderr, "no display: run the GUI tests under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
