// The box that returns at once: shown without waiting, closed by its OK,
// destroyed unseen by a cancel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/GbkLiteral.h"
#include "platform/MessageBox.h"
#include "tests/support/EventWait.h"

namespace {

// The message boxes now shown.
std::vector<GtkWidget*> OpenBoxes() {
  std::vector<GtkWidget*> boxes;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) boxes.push_back(widget);
  }
  g_list_free(windows);
  return boxes;
}

TEST(MessageBoxTest, ShowsTheBoxAtOnceAndTellsWhenItIsClosed) {
  bool closed = false;
  platform::PendingCall box = platform::ShowMessageBox(
      "下载完成"_gbk, platform::kMessageBoxInformation, [&closed] { closed = true; });
  const auto boxes = OpenBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(boxes[0]))), "信息");
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(boxes[0])));
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(boxes[0], "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_INFO);
  LetEventsRun(100);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(box.Pending());
  gtk_dialog_response(GTK_DIALOG(boxes[0]), GTK_RESPONSE_OK);
  EXPECT_TRUE(WaitFor([&] { return closed; }));
  EXPECT_FALSE(box.Pending());
  EXPECT_TRUE(OpenBoxes().empty());
}

TEST(MessageBoxTest, ACancelledBoxGoesWithoutCallingBack) {
  bool closed = false;
  platform::PendingCall box = platform::ShowMessageBox("出错"_gbk, platform::kMessageBoxError,
                                                       [&closed] { closed = true; });
  ASSERT_EQ(OpenBoxes().size(), 1u);
  box.Cancel();
  EXPECT_TRUE(OpenBoxes().empty());
  LetEventsRun(100);
  EXPECT_FALSE(closed);
}

}  // namespace
