// The box that returns at once: shown without waiting, closed by its OK or
// answered by its second button, destroyed unseen by a cancel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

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
    // The type check keeps other toplevels out, and the visibility check leaves out a box that
    // exists but is not shown.
    if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) boxes.push_back(widget);
  }
  // Frees the list alone; the windows in it belong to GTK.
  g_list_free(windows);
  return boxes;
}

TEST(MessageBoxTest, ShowsTheBoxAtOnceAndTellsWhenItIsClosed) {
  bool closed = false;
  platform::PendingCall box = platform::ShowMessageBox(
      "下载完成"_gbk, platform::kMessageBoxInformation, [&closed] { closed = true; });
  const auto boxes = OpenBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // GTK holds its texts in UTF-8, so the title is compared with a plain literal while the message
  // above goes in as GBK.
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(boxes[0]))), "信息");
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(boxes[0])));
  // Starts as a type the box should not have, so a property left unread would fail the comparison.
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(boxes[0], "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_INFO);
  // With nobody answering, the box has to stay open and its call pending, however long events run.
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
  // Checked before any events run: the cancel itself has to take the box away.
  EXPECT_TRUE(OpenBoxes().empty());
  LetEventsRun(100);
  EXPECT_FALSE(closed);
}

// The labels of the buttons beside a box's OK, left to right, OK's own included.
std::vector<std::string> ButtonLabels(GtkWidget* box) {
  std::vector<std::string> labels;
  // OK is found by its response, and its parent is the row that also holds the buttons beside it.
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(ok)));
  for (GList* item = buttons; item; item = item->next) {
    labels.emplace_back(gtk_button_get_label(GTK_BUTTON(item->data)));
  }
  g_list_free(buttons);
  return labels;
}

TEST(MessageBoxTest, ASecondButtonBesideOkAnswersAsItselfAndEveryOtherCloseAsOk) {
  struct Case {
    const char* name;
    std::function<void(GtkWidget* box)> close;
    bool second;
  };
  const Case cases[] = {
      {"the second button",
       [](GtkWidget* box) {
         // Clicking the button, rather than sending the response, also tests that the button is
         // tied to its response.
         gtk_button_clicked(
             GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT)));
       },
       true},
      {"OK",
       [](GtkWidget* box) {
         gtk_button_clicked(
             GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK)));
       },
       false},
      {"the window closed",
       [](GtkWidget* box) {
         // A made-up delete event takes the path of a window manager's close request. The event
         // owns a reference to its window and gdk_event_free drops it, hence the g_object_ref.
         GdkEvent* event = gdk_event_new(GDK_DELETE);
         event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(box)));
         gtk_main_do_event(event);
         gdk_event_free(event);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Collects each answer instead of keeping the last, so a callback that ran twice would give
    // two entries and fail the comparison with one.
    std::vector<bool> answers;
    platform::PendingCall box = platform::ShowMessageBox(
        "相册写明30张,页面只列出24张"_gbk, platform::kMessageBoxInformation, "保存24张"_gbk,
        [&answers](bool second) { answers.push_back(second); });
    const auto boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::vector<std::string> labels = ButtonLabels(boxes[0]);
    ASSERT_EQ(labels.size(), 2u);
    // OK comes first in the row, so index 1 is the button given by the caller.
    EXPECT_EQ(labels[1], "保存24张");
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(boxes[0]), GTK_RESPONSE_OK);
    EXPECT_TRUE(ok && gtk_widget_has_default(ok)) << "OK stays the default";
    LetEventsRun(50);
    c.close(boxes[0]);
    EXPECT_TRUE(WaitFor([&] { return !answers.empty(); }));
    // Only the second button gives true; OK and the closed window both give false.
    EXPECT_EQ(answers, std::vector<bool>{c.second});
    EXPECT_FALSE(box.Pending());
    EXPECT_TRUE(OpenBoxes().empty());
  }
}

}  // namespace
