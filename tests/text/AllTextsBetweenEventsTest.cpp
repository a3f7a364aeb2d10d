/*
 * Checks that a long cut lets the GUI handle events before it ends. An idle callback clicks a
 * button, and the click handler notes how far the cut had come; the test then expects that click
 * to have found a partly filled array.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "app/TextBetween.h"

namespace {

// GTK keeps its own reference to a toplevel window, so it is ended by destroying it, which takes
// the button along.
struct WidgetDeleter {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// What the button's handler saw of the cut that was running when it was clicked.
struct ClickRecord {
  const TextArray* addresses = nullptr;
  bool cutFinished = false;
  int clicks = 0;
  // Starts at -1 so that a click that never came differs from one that found no pieces.
  int piecesWhenClicked = -1;
  bool cutFinishedWhenClicked = false;
};

void OnButtonClicked(GtkButton*, gpointer data) {
  auto* record = static_cast<ClickRecord*>(data);
  record->clicks += 1;
  record->piecesWhenClicked = ElementCount(*record->addresses);
  record->cutFinishedWhenClicked = record->cutFinished;
}

// Emits the click synchronously, and removes itself so that there is just one.
gboolean OnIdle(gpointer button) {
  gtk_button_clicked(GTK_BUTTON(button));
  return G_SOURCE_REMOVE;
}

TEST(AllTextsBetweenEventsTest, AClickIsHandledWhileALongPageIsCut) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run the GUI tests under xvfb-run";

  std::unique_ptr<GtkWidget, WidgetDeleter> window(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWidget* button = gtk_button_new_with_label("Parse");
  gtk_container_add(GTK_CONTAINER(window.get()), button);
  gtk_widget_show_all(window.get());

  constexpr int kPhotos = 200000;
  std::string page;
  for (int i = 0; i < kPhotos; ++i)
    page += "{\"url\":\"http://127.0.0.1/p/" + std::to_string(i) + ".jpg\",\"n\":1}";

  TextArray addresses;
  ClickRecord record;
  record.addresses = &addresses;
  g_signal_connect(button, "clicked", G_CALLBACK(OnButtonClicked), &record);
  // Queued before the cut starts, so only the cut's own event processing can deliver it.
  g_idle_add(OnIdle, button);

  const int found = AllTextsBetween(page, "\"url\":\"", "\",\"", addresses);
  record.cutFinished = true;

  EXPECT_EQ(found, kPhotos);
  EXPECT_EQ(record.clicks, 1);
  EXPECT_FALSE(record.cutFinishedWhenClicked);
  // Above zero and below the total: the click came in the middle of the cut, not before its first
  // piece or after its last.
  EXPECT_GT(record.piecesWhenClicked, 0);
  EXPECT_LT(record.piecesWhenClicked, kPhotos);
}

}  // namespace
