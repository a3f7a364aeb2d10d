// The main window as the program builds it: controls, layout, focus, the
// address box's Enter and the status line, with a real browser view.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/window/AddressBar.h"
#include "app/window/MainForm.h"
#include "platform/GbkLiteral.h"
#include "tests/support/EventWait.h"
#include "tests/support/LoopbackServer.h"

namespace {

// The prompts in the GBK bytes the status line must hold.
// "状态：请在下方页面中选择需要下载的相册,然后点击解析相册,或在上方输入框输入其他用户的主页地址,按回车键跳转;"
const std::string kStartPrompt =
    "\xD7\xB4\xCC\xAC\xA3\xBA\xC7\xEB\xD4\xDA\xCF\xC2\xB7\xBD\xD2\xB3\xC3\xE6\xD6\xD0\xD1\xA1"
    "\xD4\xF1\xD0\xE8\xD2\xAA\xCF\xC2\xD4\xD8\xB5\xC4\xCF\xE0\xB2\xE1,\xC8\xBB\xBA\xF3\xB5"
    "\xE3\xBB\xF7\xBD\xE2\xCE\xF6\xCF\xE0\xB2\xE1,\xBB\xF2\xD4\xDA\xC9\xCF\xB7\xBD\xCA\xE4"
    "\xC8\xEB\xBF\xF2\xCA\xE4\xC8\xEB\xC6\xE4\xCB\xFB\xD3\xC3\xBB\xA7\xB5\xC4\xD6\xF7\xD2\xB3"
    "\xB5\xD8\xD6\xB7,\xB0\xB4\xBB\xD8\xB3\xB5\xBC\xFC\xCC\xF8\xD7\xAA;";
// "状态：请选择需要下载的相册,然后点击解析相册;"
const std::string kAlbumPrompt =
    "\xD7\xB4\xCC\xAC\xA3\xBA\xC7\xEB\xD1\xA1\xD4\xF1\xD0\xE8\xD2\xAA\xCF\xC2\xD4\xD8\xB5\xC4\xCF"
    "\xE0\xB2\xE1,\xC8\xBB\xBA\xF3\xB5\xE3\xBB\xF7\xBD\xE2\xCE\xF6\xCF\xE0\xB2\xE1;";

// Sends a key press to the address box as the display would deliver it.
void PressKey(guint keyval, GdkModifierType state) {
  GtkWidget* entry = AddressBox.Widget();
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops one reference to the event's window. The event therefore takes its own,
  // or the entry's window would lose one that belongs to the entry.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // GTK matches key bindings by hardware keycode and group as well as by key value, so the first
  // keymap entry for the key supplies both. With no entry they stay zero.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  // The lookup allocates the array. When it finds nothing the pointer is still null, which g_free
  // accepts.
  g_free(keys);
  // A new event has no device, while a real key press names the keyboard it came from.
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // The event goes straight to the entry, whichever widget has the focus, and its handlers have
  // run by the time this returns. Callers can therefore check the status line at once.
  gtk_widget_event(entry, event);
  gdk_event_free(event);
}

// Without a window manager no window is ever active; focus moves only in an
// active window, so tell the window it has the keyboard, as a desktop would.
void ActivateWindow() {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  // As in PressKey, the event needs a reference of its own for gdk_event_free to drop.
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(MainForm.Widget())));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gtk_widget_send_focus_change(MainForm.Widget(), event);
  gdk_event_free(event);
}

std::string BrowserUri() {
  // The view has no address until a load gives it one. Building a std::string from that null
  // pointer would be undefined, so it becomes an empty text.
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(BrowserView.Widget()));
  return uri ? uri : "";
}

// One window and one loopback server serve the whole suite, so each test finds what the earlier
// ones left behind. The start-up test has to run first, because later tests change the address,
// the status text and the layout. The other tests set the state they depend on themselves.
class MainFormTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // Each path gets a small page of its own, so the Enter tests can load any address they make up
    // and then ask the server whether it was requested.
    server = new LoopbackServer([](const LoopbackServer::Request& request) {
      LoopbackServer::Response page;
      page.body = "<html><body><p>page " + request.path + "</p></body></html>";
      return page;
    });
    CreateMainForm();
  }
  static void TearDownTestSuite() {
    // The window, and the browser view in it, goes before the server that its pages come from.
    ReleaseMainForm();
    delete server;
  }
  static LoopbackServer* server;
};
LoopbackServer* MainFormTest::server = nullptr;

TEST_F(MainFormTest, StartsLaidOutUnfocusedWithTheFirstPromptAndTheDefaultProfileLoading) {
  // The first layout is for the initial client area of 790 × 461.
  EXPECT_EQ(AddressBox.Left(), 2);
  EXPECT_EQ(AddressBox.Top(), 2);
  EXPECT_EQ(AddressBox.Width(), 786);
  EXPECT_EQ(AddressBox.Height(), 25);
  EXPECT_EQ(BrowserView.Top(), 30);
  EXPECT_EQ(BrowserView.Width(), 790);
  EXPECT_EQ(BrowserView.Height(), 361);
  EXPECT_EQ(ParseButton.Top(), 396);
  EXPECT_EQ(OpenFolderCheck.Top(), 396);
  EXPECT_EQ(AutoDownloadCheck.Top(), 416);
  EXPECT_EQ(AutoScrollCheck.Top(), 396);
  // The status line's height is not a fixed number here, so the test asks only that it has one and
  // that its lower edge meets the bottom of the client area, 461.
  EXPECT_GT(StatusBar.Height(), 0);
  EXPECT_EQ(StatusBar.Top() + StatusBar.Height(), 461);
  EXPECT_EQ(StatusBar.Width(), 790);

  EXPECT_EQ(OpenFolderCheck.CheckState(), 1);
  EXPECT_EQ(AutoDownloadCheck.CheckState(), 1);
  EXPECT_EQ(AutoScrollCheck.CheckState(), 0);
  // GTK holds the label as UTF-8, so it is converted to GBK before it is compared with the
  // program's text.
  const char* scrollLabel = gtk_button_get_label(GTK_BUTTON(AutoScrollCheck.Widget()));
  EXPECT_EQ(platform::Utf8ToGbk(scrollLabel ? scrollLabel : ""), "自动滚动到底部"_gbk);
  EXPECT_EQ(AddressBox.EditText(), kDefaultProfileAddress);
  EXPECT_EQ(BrowserUri(), kDefaultProfileAddress);
  EXPECT_EQ(StatusBar.StatusText(), kStartPrompt);
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(MainForm.Widget())), nullptr);

  const char* title = gtk_window_get_title(GTK_WINDOW(MainForm.Widget()));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. Whatever follows the name is left open.
  EXPECT_EQ(std::string(title).rfind("Vantoro ", 0), 0u) << title;
  EXPECT_NE(gtk_window_get_icon_list(GTK_WINDOW(MainForm.Widget())), nullptr);
}

TEST_F(MainFormTest, LayoutFollowsTheClientSize) {
  struct Case {
    int width, height;
    int addressWidth, browserHeight, buttonTop, autoTop;
  };
  // The address box is 4 narrower than the client area and the browser 100 lower than it. The
  // button row sits 65 above the bottom and the automatic download check 45 above. For 1200 × 800
  // that gives 1196, 700, 735 and 755. Only sizes stop at zero: at 3 × 50 the width 3 - 4 becomes
  // 0, but the top 50 - 65 stays -15.
  const Case cases[] = {
      {790, 461, 786, 361, 396, 416}, {1200, 800, 1196, 700, 735, 755},
      {101, 101, 97, 1, 36, 56},      {100, 100, 96, 0, 35, 55},
      {3, 50, 0, 0, -15, 5},   // negative sizes apply as zero
      {0, 0, 0, 0, -65, -45},  // what a minimised window reports
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // Calling the handler directly lets the table use sizes that a real window might never take,
    // and the controls report their new places without an event loop.
    OnFormResized(c.width, c.height);
    EXPECT_EQ(AddressBox.Width(), c.addressWidth);
    EXPECT_EQ(BrowserView.Width(), c.width);
    EXPECT_EQ(BrowserView.Height(), c.browserHeight);
    EXPECT_EQ(ParseButton.Top(), c.buttonTop);
    EXPECT_EQ(OpenFolderCheck.Top(), c.buttonTop);
    EXPECT_EQ(AutoDownloadCheck.Top(), c.autoTop);
    EXPECT_EQ(AutoScrollCheck.Top(), c.buttonTop);
    EXPECT_EQ(StatusBar.Top(), c.height - StatusBar.Height());
    EXPECT_EQ(StatusBar.Width(), c.width);
    // What the layout never touches stays as created.
    EXPECT_EQ(ParseButton.Left(), 10);
    EXPECT_EQ(ParseButton.Width(), 80);
    EXPECT_EQ(ParseButton.Height(), 40);
    EXPECT_EQ(OpenFolderCheck.Left(), 100);
    EXPECT_EQ(AutoDownloadCheck.Width(), 110);
    EXPECT_EQ(AutoScrollCheck.Left(), 220);
    EXPECT_EQ(AutoScrollCheck.Width(), 110);
    EXPECT_EQ(AutoScrollCheck.Height(), 20);
    EXPECT_EQ(AddressBox.Height(), 25);
  }
}

TEST_F(MainFormTest, ResizingTheWindowLaysTheControlsOutAtTheirPixels) {
  gtk_window_resize(GTK_WINDOW(MainForm.Widget()), 640, 300);
  // gtk_window_resize only asks for the size. The new one arrives with later events, so the test
  // runs them until the client area reports it.
  ASSERT_TRUE(
      WaitFor([] { return MainForm.ClientWidth() == 640 && MainForm.ClientHeight() == 300; }));
  EXPECT_EQ(AddressBox.Width(), 636);
  EXPECT_EQ(BrowserView.Height(), 200);
  // The controls' own numbers change with the resize handler, but the widgets get their places in
  // a later layout pass. The button's arrival at 300 - 65 = 235 shows that the pass has been made,
  // and the allocations below can then be read.
  ASSERT_TRUE(WaitFor([] {
    GtkAllocation button;
    gtk_widget_get_allocation(ParseButton.Widget(), &button);
    return button.y == 235;
  }));
  GtkAllocation check;
  gtk_widget_get_allocation(AutoDownloadCheck.Widget(), &check);
  EXPECT_EQ(check.x, 100);
  // 300 - 45 = 255, one row of 20 below the other checks.
  EXPECT_EQ(check.y, 255);
  EXPECT_EQ(check.width, 110);
  EXPECT_EQ(check.height, 20);
  gtk_widget_get_allocation(AutoScrollCheck.Widget(), &check);
  EXPECT_EQ(check.x, 220);
  EXPECT_EQ(check.y, 235);
  EXPECT_EQ(check.width, 110);
  EXPECT_EQ(check.height, 20);
  GtkAllocation browser;
  gtk_widget_get_allocation(BrowserView.Widget(), &browser);
  EXPECT_EQ(browser.width, 640);
  EXPECT_EQ(browser.height, 200);
}

TEST_F(MainFormTest, TabMovesThroughTheThreeChecksTheAddressAndTheButton) {
  GtkWindow* window = GTK_WINDOW(MainForm.Widget());
  ActivateWindow();
  // With no focus to move on from, the first Tab step enters the window at its first control.
  gtk_window_set_focus(window, nullptr);
  const GtkWidget* expected[] = {OpenFolderCheck.Widget(), AutoDownloadCheck.Widget(),
                                 AutoScrollCheck.Widget(), AddressBox.Widget(),
                                 ParseButton.Widget()};
  for (const GtkWidget* widget : expected) {
    // Moves the focus the way Tab does, without sending a key.
    gtk_widget_child_focus(MainForm.Widget(), GTK_DIR_TAB_FORWARD);
    EXPECT_EQ(gtk_window_get_focus(window), widget);
  }
  EXPECT_FALSE(gtk_widget_get_can_focus(StatusBar.Widget()));
  // Later tests share this window, so the focus is cleared again.
  gtk_window_set_focus(window, nullptr);
}

TEST_F(MainFormTest, EnterOpensTheAddressAndShowsTheAlbumPrompt) {
  struct Case {
    const char* name;
    guint keyval;
    GdkModifierType state;
    bool navigates;
    const char* typed;  // what the key adds to the box's text
  };
  // Shift and Ctrl leave Enter working, while Alt with Enter neither navigates nor adds text. The
  // letter and the space must reach the box as ordinary typing.
  const Case cases[] = {
      {"enter", GDK_KEY_Return, GdkModifierType(0), true, ""},
      {"keypad-enter", GDK_KEY_KP_Enter, GdkModifierType(0), true, ""},
      {"shift-enter", GDK_KEY_Return, GDK_SHIFT_MASK, true, ""},
      {"ctrl-enter", GDK_KEY_Return, GDK_CONTROL_MASK, true, ""},
      {"alt-enter", GDK_KEY_Return, GDK_MOD1_MASK, false, ""},
      {"letter", GDK_KEY_a, GdkModifierType(0), false, "a"},
      {"space", GDK_KEY_space, GdkModifierType(0), false, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own path, so a request seen for it cannot come from an earlier row.
    const std::string path = std::string("/") + c.name;
    const std::string address = server->Address(path);
    AddressBox.SetEditText(address);
    // Position -1 puts the caret at the end, so a typed "a" gives the address followed by "a", as
    // the last check expects.
    gtk_editable_set_position(GTK_EDITABLE(AddressBox.Widget()), -1);
    // A different status beforehand means that the album prompt can only come from this key press.
    SetStatus("other");
    PressKey(c.keyval, c.state);
    if (c.navigates) {
      EXPECT_EQ(StatusBar.StatusText(), kAlbumPrompt);
      // The prompt is set while the key is handled, but the request reaches the server later, so
      // only the request is waited for.
      EXPECT_TRUE(WaitFor([&] { return server->WasRequested(path); }));
    } else {
      EXPECT_EQ(StatusBar.StatusText(), "状态：other;"_gbk);
      EXPECT_NE(BrowserUri(), address);
    }
    EXPECT_EQ(AddressBox.EditText(), address + c.typed)
        << "keys reach the box; Enter adds no line break";
  }
}

TEST_F(MainFormTest, EveryRepeatedEnterNavigatesAgain) {
  const std::string address = server->Address("/repeat");
  AddressBox.SetEditText(address);
  // The server's list covers the whole suite. Counting just this path, which no other test uses,
  // starts the count at zero.
  const auto requests = [&] {
    const std::vector<std::string> paths = server->RequestedPaths();
    return std::count(paths.begin(), paths.end(), "/repeat");
  };
  // Each press must bring a further request. If the engine ignored a load of the address it
  // already shows, or answered it from its cache, the count would stay at 1 and the second round
  // would time out.
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE(press);
    SetStatus("other");
    PressKey(GDK_KEY_Return, GdkModifierType(0));
    EXPECT_EQ(StatusBar.StatusText(), kAlbumPrompt);
    EXPECT_TRUE(WaitFor([&] { return requests() >= press; })) << "the page is loaded again";
    // While the load starts the engine may report no address for a moment.
    EXPECT_TRUE(WaitFor([&] { return BrowserUri() == address; })) << BrowserUri();
  }
}

// The prompt does not depend on there being an address to open.
TEST_F(MainFormTest, EnterOnAnEmptyBoxStillShowsTheAlbumPrompt) {
  AddressBox.SetEditText("");
  SetStatus("other");
  PressKey(GDK_KEY_Return, GdkModifierType(0));
  EXPECT_EQ(StatusBar.StatusText(), kAlbumPrompt);
  EXPECT_EQ(AddressBox.EditText(), "");
}

TEST_F(MainFormTest, TheStatusLineFramesEveryMessage) {
  struct Case {
    std::string message, shown;
  };
  // The message is set between "状态：" and ";", and an empty one still gets both.
  const Case cases[] = {{"", "状态：;"_gbk},
                        {"下载完成"_gbk, "状态：下载完成;"_gbk},
                        {"正在下载3/20"_gbk, "状态：正在下载3/20;"_gbk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_TRUE(SetStatus(c.message));
    EXPECT_EQ(StatusBar.StatusText(), c.shown);
  }
}

}  // namespace
