// The window in which the person chooses which links of a page to save:
// shown at once, answered with the boxes as they stand, or with nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "platform/LinkChooser.h"
#include "tests/support/EventWait.h"

namespace {

// Opens the chooser with three sample links, finds its window among GTK's toplevels and answers it
// as a person would, through its check boxes and a dialog response. The callback stores its
// argument in a doubled optional: the outer layer is filled once the callback has run, the inner
// one stays empty when nothing was chosen. Opening and cancelling are checked at once, without
// running events, while an answer is waited for with events running.
GtkWidget* OpenChooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// Walks the widget tree depth first, so the boxes come out in the order of their containers'
// children and the tests can match them to the links by index. Only the list is freed; the widgets
// stay with their container.
void CollectBoxes(GtkWidget* widget, std::vector<GtkWidget*>& boxes) {
  if (GTK_IS_CHECK_BUTTON(widget)) boxes.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item; item = item->next) {
      CollectBoxes(static_cast<GtkWidget*>(item->data), boxes);
    }
    g_list_free(children);
  }
}

std::vector<platform::ChoosableLink> Links() {
  return {{"春天"_gbk, "http://h/7/album/1", true},
          {"帮助"_gbk, "http://h/help", false},
          {"", "http://h/7/album/2", true}};
}

TEST(LinkChooserTest, AnswersWithTheBoxesAsThePersonLeftThem) {
  std::optional<std::optional<std::vector<bool>>> answer;
  platform::PendingCall call = platform::ChooseLinks(
      "保存全部相册"_gbk, "选择要保存的相册"_gbk, "保存"_gbk, Links(),
      [&](std::optional<std::vector<bool>> chosen) { answer = std::move(chosen); });
  GtkWidget* chooser = OpenChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "保存全部相册");
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  std::vector<GtkWidget*> boxes;
  CollectBoxes(chooser, boxes);
  ASSERT_EQ(boxes.size(), 3U);
  // A link without text is named by its address.
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(boxes[2]))), "http://h/7/album/2");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(boxes[0])));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(boxes[1])));

  // The boxes start as true, false, true from Links(). Turning the first off and the second on
  // leaves false, true, true, which is the answer expected below.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(boxes[0]), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(boxes[1]), TRUE);
  // Ticking a box must not answer by itself; only the dialog's response does.
  LetEventsRun(50);
  EXPECT_FALSE(answer);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(OpenChooser(), nullptr);
  EXPECT_FALSE(call.Pending());
}

TEST(LinkChooserTest, CancelledByThePersonOrByTheProgram) {
  std::optional<std::optional<std::vector<bool>>> answer;
  platform::PendingCall call = platform::ChooseLinks(
      "保存全部相册"_gbk, "选择"_gbk, "保存"_gbk, Links(),
      [&](const std::optional<std::vector<bool>>& chosen) { answer = chosen; });
  ASSERT_NE(OpenChooser(), nullptr);
  // GTK gives this response when a dialog's window is closed, so it stands for a person who leaves
  // without choosing.
  gtk_dialog_response(GTK_DIALOG(OpenChooser()), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());

  // Emptied again so that a callback after the cancel below could not be mistaken for the first
  // answer.
  answer.reset();
  call = platform::ChooseLinks(
      "保存全部相册"_gbk, "选择"_gbk, "保存"_gbk, Links(),
      [&](const std::optional<std::vector<bool>>& chosen) { answer = chosen; });
  ASSERT_NE(OpenChooser(), nullptr);
  call.Cancel();
  EXPECT_EQ(OpenChooser(), nullptr);
  // Leaves time for a late callback, which would fill the answer.
  LetEventsRun(100);
  EXPECT_FALSE(answer);
}

}  // namespace
