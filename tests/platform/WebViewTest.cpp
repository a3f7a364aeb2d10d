// The browser view with the real engine under a display, on pages from a
// loopback server of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "tests/support/EventWait.h"
#include "tests/support/LoopbackServer.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::UnorderedElementsAre;

// Runs the browser view in an 800 by 600 window against a loopback server that answers with the
// pages built here. The server is shared by the suite, while each test gets its own window and
// view. Open navigates and waits until a signal handler has counted one more finished load; Await
// starts an asynchronous call and runs events until its callback has answered. Pages report back
// through their title or address, and the server through the paths it was asked for, so the tests
// wait for such a sign before they check.
std::string Fixture(const std::string& name) {
  std::ifstream file(std::string(BROWSER_TEST_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The title "start" differs from what the page scripts set later, so a wait for a script's title
// cannot be met before that script has run.
std::string Page(const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>start</title></head><body>" +
         body + "</body></html>";
}

// Script dialogs and permission requests, each answer written into the page.
const char kDialogsPage[] = R"page(<script>
alert("hello");
const answers = ["confirm=" + confirm("sure?"), "prompt=" + prompt("name?", "preset")];
Notification.requestPermission().then(state => {
  answers.push("notification=" + state);
  navigator.geolocation.getCurrentPosition(
      () => answers.push("geolocation=allowed"),
      error => {
        answers.push("geolocation=" + error.code);
        document.title = answers.join(" ");
      });
});
</script>)page";

// Three bands to click: a link to a new window, a button opening a window
// with an address, and one opening a window without one.
const char kNewWindowPage[] = R"page(<style>
body { margin: 0; } a, button { display: block; width: 800px; height: 100px; margin: 0; }
</style>
<a href="/opened-by-link" target="_blank">link</a>
<button onclick="window.open('/opened-by-script')">script</button>
<button onclick="document.title = 'opened blank: ' + (window.open() === null)">blank</button>
<input type="file" style="display: block; width: 800px; height: 100px">)page";

// Replaces the getters in the page's own script world: there document.body gives null and an
// element's innerHTML gives "forged". A read that ran in that world would see these instead of the
// paragraph.
const char kOverridePage[] = R"page(<p>the real body</p><script>
Object.defineProperty(Element.prototype, "innerHTML", {get() { return "forged"; }});
Object.defineProperty(Document.prototype, "body", {get() { return null; }});
</script>)page";

// Writes to local storage, to a cookie that lasts a day and to a database. Opening the database is
// the asynchronous step, so the title changes only once it has succeeded.
const char kStoragePage[] = R"page(<script>
localStorage.setItem("kept", "1");
document.cookie = "kept=1; max-age=86400";
const request = indexedDB.open("kept");
request.onsuccess = () => { document.title = "stored"; };
</script>)page";

// The cookie has a lifetime and a path other than the page's own, so its line carries an expiry
// time and it belongs only to addresses under /photos.
const char kCookiePage[] = R"page(<script>
document.cookie = "pref=x; path=/photos; max-age=3600";
document.title = "cookies set";
</script>)page";

// Items to count: one with its marker in upper case, two blank ones (spaces,
// a full-width space), one inside the list's markup, and one after the
// list's end; a script in the page's world hides nothing from the count.
const char kCountPage[] =
    "<p>{\"url\":\"before\",\"n\":0}</p>"
    "<div><div><div id=\"photo-list\"><span>"
    "<i>{\"URL\":\"a\",\"n\":1}</i> {\"url\":\"  \",\"n\":2} {\"url\":\"\xE3\x80\x80\",\"n\":3}"
    "<b title=\"t\">{\"url\":\"b\",\"n\":4}</b><a href=\"#\">end</a></span></div></div></div>"
    "<p>{\"url\":\"after\",\"n\":5}</p>"
    "<script>Object.defineProperty(Element.prototype, \"innerHTML\", {get() { return \"\"; }});"
    "</script>";

// Taller than the view; the title follows the page's scroll events.
const char kTallPage[] = R"page(<div style="height: 5000px">tall</div><script>
window.bottoms = 0;
addEventListener("scroll", () => {
  const bottom = innerHeight + scrollY >= document.documentElement.scrollHeight;
  if (bottom) ++window.bottoms;
  document.title = bottom ? "at the bottom " + window.bottoms : "scrolled";
});
</script>)page";

// Its text changes every few milliseconds, all of it at once: a read made
// of slices from different moments would mix digits.
const char kChangingPage[] = R"page(<p id="s"></p><script>
const text = document.getElementById("s");
let digit = 0;
const Change = () => { text.textContent = String(digit++ % 10).repeat(3000); };
Change();
setInterval(Change, 1);
</script>)page";

// A 200 answer of the given type.
LoopbackServer::Response Answer(std::string contentType, std::string body) {
  LoopbackServer::Response response;
  response.contentType = std::move(contentType);
  response.body = std::move(body);
  return response;
}

// Chooses the answer by the exact path. A path without a case of its own gets the small page at
// the end, which is what /plain, /moved and /opened-by-link rely on.
LoopbackServer::Response Respond(const LoopbackServer::Request& request) {
  const std::string& path = request.path;
  if (path == "/album") return Answer("text/html; charset=utf-8", Fixture("album.html"));
  if (path == "/dialogs") return Answer("text/html; charset=utf-8", Page(kDialogsPage));
  if (path == "/new-window") return Answer("text/html; charset=utf-8", Page(kNewWindowPage));
  if (path == "/override") return Answer("text/html; charset=utf-8", Page(kOverridePage));
  if (path == "/storage") return Answer("text/html; charset=utf-8", Page(kStoragePage));
  if (path == "/count") return Answer("text/html; charset=utf-8", Page(kCountPage));
  // The text has a piece for the marker pairs of the counting test. "aX2b" is the trap: it would
  // match "a." and "b" only if the dot stood for any character.
  if (path == "/markers") {
    return Answer("text/html; charset=utf-8",
                  Page(R"(<p id="s">a.1b aX2b (3) (4) [6] \7/ $8^ *9+ x?0|</p>)"));
  }
  if (path == "/changing") return Answer("text/html; charset=utf-8", Page(kChangingPage));
  if (path == "/tall") return Answer("text/html; charset=utf-8", Page(kTallPage));
  if (path == "/cookies") return Answer("text/html; charset=utf-8", Page(kCookiePage));
  if (path == "/picture.svg") {
    return Answer(
        "image/svg+xml",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="5" height="5"/></svg>)");
  }
  // The link fills a band at the top of the page, so a click at (400, 50) hits it.
  if (path == "/file-link") {
    return Answer(
        "text/html; charset=utf-8",
        Page(
            R"(<a href="/file.bin" style="display: block; width: 800px; height: 100px">file</a>)"));
  }
  // The endless loop starts from a timer after 300 ms, which lets the load finish first; from then
  // on the page answers no script.
  if (path == "/hang") {
    return Answer("text/html; charset=utf-8",
                  Page("<p>busy</p><script>setTimeout(() => { for (;;) {} }, 300);</script>"));
  }
  if (path == "/file.bin") return Answer("application/octet-stream", "vantoro-download");
  // The page clicks its own link, so this download needs no pointer event.
  if (path == "/attachment-link") {
    return Answer("text/html; charset=utf-8",
                  Page(R"(<a id="save" href="/saved.txt" download>save</a>
<script>document.getElementById("save").click(); document.title = "clicked";</script>)"));
  }
  if (path == "/saved.txt") return Answer("text/plain", "vantoro-download");
  // Covers an address from the root, a relative one with untidy white space in its text, a link
  // whose only text is its image's alt, an anchor without an address, and one to another host with
  // a fragment. The script also leaves a cookie for the session test.
  if (path == "/links") {
    return Answer("text/html; charset=utf-8",
                  Page(R"(<a href="/album/1">春天</a> <a href="album/2"> two
  words </a><a href="/album/3"><img src="/picture.svg" alt="秋天"></a><a name="no-href">x</a>
<a href="http://elsewhere.test/x#y">far</a><script>document.cookie = "seen=links; path=/";</script>)"));
  }
  // An error status with an ordinary page as its body, so the load still finishes and only the
  // status tells the difference.
  if (path == "/busy") {
    LoopbackServer::Response busy = Answer("text/html; charset=utf-8", Page("<p>busy</p>"));
    busy.status = 429;
    busy.extraHeaders = "Retry-After: 1\r\n";
    return busy;
  }
  return Answer("text/html; charset=utf-8", Page("<p>page " + path + "</p>"));
}

// The files of that name anywhere under the folder.
std::vector<std::filesystem::path> FilesNamedUnder(const std::filesystem::path& folder,
                                                   const std::string& name) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // Both the start and each step report through the error code instead of throwing. A missing
  // folder gives no files, and a folder that cannot be read ends the walk with what was found
  // until then.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == name) found.push_back(it->path());
  }
  return found;
}

bool FileNamedUnder(const std::filesystem::path& folder, const std::string& name) {
  return !FilesNamedUnder(folder, name).empty();
}

// The folders where a download would land.
std::vector<std::filesystem::path> DownloadPlaces() {
  return {g_get_home_dir(), std::filesystem::temp_directory_path()};
}

// The search goes on one character after each match, so overlapping ones count too: "aa" is found
// twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// The window is declared before the view, so the view is destroyed first when a test ends. The
// server outlives the individual tests, so the paths it recorded may come from earlier ones.
class WebViewTest : public testing::Test {
protected:
  static void SetUpTestSuite() { server = new LoopbackServer(Respond); }
  static void TearDownTestSuite() { delete server; }

  void SetUp() override {
    window.Create("Vantoro browser view test", nullptr, 0, 0, 800, 600);
    // The empty address leaves the view without a page, the state that several tests check before
    // their first Open.
    view.Create(window, "", 0, 0, 800, 600);
    view.SetSilent(true);
    // The plus sign turns the lambda into a plain function pointer, as G_CALLBACK needs; it can
    // capture nothing, so the counter travels as the signal's user data.
    g_signal_connect(view.Widget(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, int* finished) {
                       if (event == WEBKIT_LOAD_FINISHED) ++*finished;
                     }),
                     &loadsFinished);
  }

  // The asynchronous calls, waited for.
  std::string Read() {
    return Await<std::string>([&](auto done) { return view.ReadBodyMarkup(std::move(done)); });
  }
  int Count(std::string_view sectionLeft, std::string_view sectionRight, std::string_view itemLeft,
            std::string_view itemRight) {
    return Await<int>([&](auto done) {
      return view.CountMarkedTexts(sectionLeft, sectionRight, itemLeft, itemRight, std::move(done));
    });
  }
  std::vector<std::string> Cookies(std::string_view address) {
    return Await<std::vector<std::string>>(
        [&](auto done) { return view.CookiesFor(address, std::move(done)); });
  }

  // Starts a call and lets events run until its answer comes on the main loop.
  template <typename Value, typename Start>
  static Value Await(Start start) {
    std::optional<Value> answer;
    // The handle has to be kept while events run: destroying a PendingCall drops its callback, and
    // the answer would never come.
    platform::PendingCall call = start([&answer](Value value) { answer = std::move(value); });
    EXPECT_TRUE(WaitFor([&] { return answer.has_value(); })) << "no answer came";
    EXPECT_FALSE(call.Pending());
    // A failed expectation does not stop the test, so without an answer the caller goes on with an
    // empty text, an empty list, 0 or false.
    return answer.value_or(Value{});
  }

  WebKitWebView* Web() const { return WEBKIT_WEB_VIEW(view.Widget()); }

  // A number the script computes in the page, in the script world given
  // (the page's own when null); -1 when it gives none.
  int Evaluate(const char* script, const char* world = nullptr) {
    struct Result {
      bool done = false;
      int number = -1;
    };
    // Shared with the callback, because the wait below may give up and return while the script is
    // still running; a late callback then writes into memory that still exists.
    auto result = std::make_shared<Result>();
    webkit_web_view_evaluate_javascript(
        Web(), script, -1, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* answer, gpointer data) {
          // Takes back the heap-allocated pointer passed as user data, so it is freed when the
          // callback ends.
          std::unique_ptr<std::shared_ptr<Result>> held(
              static_cast<std::shared_ptr<Result>*>(data));
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), answer, nullptr);
          // A script that failed gives null, and one that gave something other than a number is
          // passed over; in both cases the result stays -1.
          if (value && jsc_value_is_number(value)) (*held)->number = jsc_value_to_int32(value);
          if (value) g_object_unref(value);
          (*held)->done = true;
        },
        new std::shared_ptr<Result>(result));
    EXPECT_TRUE(WaitFor([&] { return result->done; }));
    return result->number;
  }

  std::string Uri() const {
    // The engine gives null while there is no address, and a std::string must not be built from
    // null.
    const char* uri = webkit_web_view_get_uri(Web());
    return uri ? uri : "";
  }

  std::string Title() const {
    const char* title = webkit_web_view_get_title(Web());
    return title ? title : "";
  }

  // Navigates to a path of the server and waits until the page has loaded.
  void Open(const std::string& path) {
    // Taken before navigating, so that loads finished earlier cannot end the wait.
    const int before = loadsFinished;
    view.Navigate(server->Address(path));
    // A failed ASSERT leaves only this method; the calling test goes on, with its failure
    // recorded.
    ASSERT_TRUE(WaitFor([&] { return loadsFinished > before; })) << path;
  }

  // Clicks the view at a point of its own, as the pointer would.
  void ClickAt(int x, int y) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // A click is a press followed by a release at the same point.
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      // The event owns a reference to its window, which gdk_event_free gives up at the end of each
      // round.
      event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view.Widget())));
      event->button.send_event = TRUE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      // The state tells which buttons were down just before the event: none at the press, the
      // first one at the release.
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      // GTK looks for the device behind a pointer event, and a newly made event has none.
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
      gtk_widget_event(view.Widget(), event);
      gdk_event_free(event);
    }
  }

  static LoopbackServer* server;
  platform::Window window;
  platform::WebView view;
  int loadsFinished = 0;
};
LoopbackServer* WebViewTest::server = nullptr;

// In the legacy form tag names are in upper case and simple attribute values lose their quotes, as
// in id=photo-list, while an address with slashes keeps them. The program's markers are compared
// with this text, so each detail of it counts.
TEST_F(WebViewTest, ReadsAModernPageInTheLegacyFormTheAlbumMarkersAreWrittenIn) {
  Open("/album");
  const std::string markup = Read();

  for (const char* marker : {"<DIV id=photo-list>", "id=album-count>", "id=album-name>", "</SPAN>",
                             "</A></SPAN></DIV></DIV></DIV>"}) {
    SCOPED_TRACE(marker);
    EXPECT_THAT(markup, HasSubstr(marker));
  }
  // The texts come out in GBK, escaped as the markup has them.
  EXPECT_THAT(markup, HasSubstr("<SPAN id=album-name>旅行</SPAN>"_gbk));
  EXPECT_THAT(markup,
              HasSubstr("<SPAN id=album-count>3</SPAN> 张 &amp; 更多 &lt;说明&gt;</P>"_gbk));
  EXPECT_THAT(
      markup,
      HasSubstr(
          R"(<A href="/photos/a1/1.jpg"><IMG src="/thumbs/a1/1.jpg" alt="第1张" width=128 height=96></A>)"_gbk));
  EXPECT_THAT(
      markup,
      HasSubstr(
          R"(<SCRIPT type="application/json">{"url":"http://127.0.0.1/photos/a1/2.jpg","n":2}</SCRIPT>)"));
  EXPECT_THAT(markup, HasSubstr("<!-- photos follow -->"));
  // Position 1 leaves room for a single character before the first element, so the body's own tag
  // cannot be in the text.
  EXPECT_EQ(markup.find("<DIV class=header>"), 1u) << "the body's content, from its first child";

  // The two markers fence the list, and its photo addresses are counted between them only. Of the
  // same page, CountMarkedTexts is expected to give 3 as well.
  const std::size_t listStart = markup.find("<DIV id=photo-list>");
  const std::size_t listEnd = markup.find("</A></SPAN></DIV></DIV></DIV>");
  ASSERT_LT(listStart, listEnd);
  EXPECT_EQ(CountOf(markup.substr(listStart, listEnd - listStart), R"("url":")"), 3u);
}

TEST_F(WebViewTest, KeepsCharactersThatGbkLacksThroughTheRoundTrip) {
  Open("/album");
  // GBK has no codes for these characters, so the read has to carry them in a form that GbkToUtf8
  // turns back into the same text.
  const std::string markup = Read();
  // An emoji, Hangul and a CJK extension B character, in UTF-8 bytes.
  EXPECT_THAT(
      platform::GbkToUtf8(markup),
      HasSubstr("<P id=rare>\xF0\x9F\x98\x80 \xED\x95\x9C\xEA\xB8\x80 \xF0\xA0\x80\x80</P>"));
}

TEST_F(WebViewTest, ReadsTheEmptyTextWhereThereIsNoBodyToRead) {
  EXPECT_EQ(Read(), "") << "before any page";

  Open("/picture.svg");
  EXPECT_EQ(Read(), "") << "a document without a body";

  view.Navigate("about:blank");
  // The address alone is not enough: it can change before the load is over, and the read should
  // meet the finished empty page.
  ASSERT_TRUE(
      WaitFor([&] { return Uri() == "about:blank" && !webkit_web_view_is_loading(Web()); }));
  EXPECT_EQ(Read(), "") << "an empty body";

  // The view goes with its window. Calls made afterwards still have to answer, with nothing, or
  // Await would report a missing answer.
  window.Destroy();
  EXPECT_FALSE(view.Exists());
  EXPECT_EQ(Read(), "") << "after the window is gone";
  EXPECT_THAT(Cookies(server->Address("/")), IsEmpty());
  view.Navigate(server->Address("/after"));
  EXPECT_FALSE(server->WasRequested("/after"));
}

TEST_F(WebViewTest, GivesUpOnAPageThatNeverAnswers) {
  // The setting is static and so holds for later views too, which is why the test sets another
  // value at its end.
  platform::WebView::SetAnswerTimeoutMs(1000);
  Open("/hang");
  // The page hangs 300 ms after its script ran, so by now the loop holds it and the read below
  // cannot slip in before.
  LetEventsRun(600);
  const gint64 start = g_get_monotonic_time();
  EXPECT_EQ(Read(), "") << "after the answer time";
  EXPECT_EQ(Count("<p>", "</p>", "b", "y"), -1);
  // Two calls that each give up after 1000 ms take about two seconds, well below the bound of
  // five.
  EXPECT_LT(g_get_monotonic_time() - start, gint64{5} * G_USEC_PER_SEC);
  // A call dropped before its answer never answers, also when the view goes.
  bool answered = false;
  {
    // The handle dies at the end of this block, before the page or the timeout can answer.
    platform::PendingCall dropped =
        view.ReadBodyMarkup([&answered](const std::string&) { answered = true; });
  }
  window.Destroy();
  // Longer than the answer time of 1000 ms, so a timeout still pending for the dropped call would
  // have fired by now.
  LetEventsRun(1500);
  EXPECT_FALSE(answered);
  platform::WebView::SetAnswerTimeoutMs(10000);
}

// A read comes over in slices of a given number of UTF-16 code units; the
// cuts fall before, inside and after the two halves of an emoji, beside
// Chinese and Hangul text, and around the markup's whole length.
TEST_F(WebViewTest, AReadInSlicesGivesExactlyTheMarkupOfAReadInOnePiece) {
  Open("/album");
  // Far longer than the page's markup, so this read comes over in one piece and serves as the
  // measure for the others.
  platform::WebView::SetReadSliceLength(1 << 30);
  const std::string whole = Read();
  ASSERT_THAT(whole, HasSubstr("\"url\":\"http://127.0.0.1/photos/a1/3.jpg\""));
  // JavaScript counts UTF-16 code units, the unit of the slices, so these numbers can be used as
  // slice lengths directly.
  const int length = Evaluate("document.body.innerHTML.length");
  const int emoji = Evaluate("document.body.innerHTML.indexOf('\\u{1F600}')");
  const int chinese = Evaluate("document.body.innerHTML.indexOf('\\u65C5')");
  ASSERT_GT(emoji, 0);
  ASSERT_GT(chinese, 0);
  // The first cut falls at the slice length itself. If the emoji began at 500, slices of 500 would
  // cut before it, slices of 501 between its two halves and slices of 502 after it. Slices of
  // length - 1 leave a single unit for the last one, and slices of length + 1 are never filled.
  const int sliceLengths[] = {1,          2,          3,         7,         64,
                              emoji,      emoji + 1,  emoji + 2, chinese,   chinese + 1,
                              length / 2, length - 1, length,    length + 1};
  for (const int slice : sliceLengths) {
    SCOPED_TRACE("slices of " + std::to_string(slice));
    platform::WebView::SetReadSliceLength(slice);
    // Compared as a truth value, so a mismatch does not print the whole markup twice; the trace
    // names the slice length.
    EXPECT_TRUE(Read() == whole);
  }
  platform::WebView::SetReadSliceLength(0);
}

// Every slice of one read comes from the same moment of the page, and the
// page keeps nothing of a read once it has answered or was given up on.
TEST_F(WebViewTest, EverySliceOfAReadComesFromOneSnapshotThatThePageThenDrops) {
  Open("/changing");
  // The paragraph alone has 3000 characters, so a read takes at least 30 slices while the page
  // changes its text every millisecond or so.
  platform::WebView::SetReadSliceLength(100);
  for (int read = 0; read < 3; ++read) {
    SCOPED_TRACE(read);
    const std::string markup = Read();
    const std::size_t open = markup.find("<P id=s>");
    ASSERT_NE(open, std::string::npos);
    // "<P id=s>" is 8 characters long, so the paragraph's text starts 8 after it.
    const std::string text = markup.substr(open + 8, 3000);
    EXPECT_EQ(text, std::string(3000, text[0])) << "one digit throughout";
  }
  {
    platform::PendingCall dropped = view.ReadBodyMarkup([](const std::string&) {});
    // Gives the read a moment to get under way before its handle is destroyed, so the page may
    // already hold a snapshot for it.
    LetEventsRun(5);
  }
  // Time for the page to learn that the read was given up.
  LetEventsRun(200);
  // Looks into the script world named here, since the page's own world has separate globals.
  // Nothing kept and no store at all both give 0, while a failed script would give -1 and fail the
  // test.
  EXPECT_EQ(Evaluate("globalThis.vantoroReads ? globalThis.vantoroReads.size : 0", "vantoro-read"),
            0);
  platform::WebView::SetReadSliceLength(0);
}

TEST_F(WebViewTest, ReadsTheRealBodyOfAPageThatForgesItsOwn) {
  Open("/override");
  EXPECT_THAT(Read(), HasSubstr("<P>the real body</P>"));
}

TEST_F(WebViewTest, CountsMarkedTextsInTheEnginesOwnSerialisationWithoutReadingThePage) {
  const auto count = [&] {
    // These markers are in the engine's own form, lower case and with quotes, unlike the legacy
    // form that a read gives.
    return Count("<div id=\"photo-list\">", "</a></span></div></div></div>", "\"url\":\"", "\",\"");
  };
  EXPECT_EQ(count(), -1) << "before any page";
  Open("/album");
  EXPECT_EQ(count(), 3) << "what the read's markers find";
  Open("/count");
  // Of the page's six items, "before" and "after" lie outside the section and two have blank
  // addresses. That leaves "a", found although its marker is in upper case, and "b".
  EXPECT_EQ(count(), 2);
  // Zero means that the page was searched and nothing matched; -1 is kept for a page that could
  // not be searched.
  EXPECT_EQ(Count("<DIV id=photo-list>", "</DIV>", "\"url\":\"", "\",\""), 0)
      << "the section's markers match case";
  Open("/picture.svg");
  EXPECT_EQ(count(), -1) << "a document without a body";
}

TEST_F(WebViewTest, ScrollsToTheEndAsThePagesOwnScrollHandlersSeeIt) {
  Open("/tall");
  // The page puts the number of scroll events seen at its bottom into the title, so waiting for 1,
  // 2 and 3 in turn ties one event to each call.
  view.ScrollToEnd();
  EXPECT_TRUE(WaitFor([&] { return Title() == "at the bottom 1"; })) << Title();
  // Already at its end, the page still sees a scroll each time.
  view.ScrollToEnd();
  EXPECT_TRUE(WaitFor([&] { return Title() == "at the bottom 2"; })) << Title();
  view.ScrollToEnd();
  EXPECT_TRUE(WaitFor([&] { return Title() == "at the bottom 3"; })) << Title();
}

TEST_F(WebViewTest, TellsWhetherTheViewShowsThePagesEnd) {
  const auto atEnd = [&] {
    return Await<bool>([&](auto done) { return view.ScrolledToEnd(std::move(done)); });
  };
  EXPECT_FALSE(atEnd()) << "before any page";
  Open("/tall");
  EXPECT_FALSE(atEnd()) << "a tall page at its top";
  view.ScrollToEnd();
  // ScrollToEnd gives no answer of its own, so the title tells when the page has really moved.
  ASSERT_TRUE(WaitFor([&] { return Title() == "at the bottom 1"; })) << Title();
  EXPECT_TRUE(atEnd()) << "scrolled to its end";
  Open("/count");
  EXPECT_TRUE(atEnd()) << "a page shorter than the view";
}

// Markers with the characters that a pattern would take for its own: each
// stands for itself, with ASCII case ignored in the item markers, as the
// program's text cutting reads them.
TEST_F(WebViewTest, CountsMarkersWithPatternCharactersAsPlainText) {
  Open("/markers");
  struct MarkerCase {
    const char* itemLeft;
    const char* itemRight;
    int count;
  };
  // Each count is what plain text gives. With "a." and "b" only "a.1b" matches, where a pattern
  // would also take "aX2b". "(" and ")" find "(3)" and "(4)". The text has just one dot, so "." as
  // both markers finds a left one without a right one and gives 0.
  const MarkerCase cases[] = {
      {"a.", "b", 1},  // not "aX" too
      {"A.", "B", 1}, {"(", ")", 2}, {"[", "]", 1},  {"\\", "/", 1},
      {"$", "^", 1},  {"*", "+", 1}, {"x?", "|", 1}, {".", ".", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.itemLeft) + " " + c.itemRight);
    EXPECT_EQ(Count("<p id=\"s\">", "</p>", c.itemLeft, c.itemRight), c.count);
  }
}

TEST_F(WebViewTest, CountsEveryPageLoadStartedButNotAChangeWithinThePage) {
  // Later counts are compared with this one, so the test does not depend on where the count
  // starts.
  const int before = view.LoadsStarted();
  Open("/plain");
  EXPECT_EQ(view.LoadsStarted(), before + 1);
  const int finished = loadsFinished;
  // Here the page navigates by itself, without Navigate, and the load must be counted all the
  // same.
  webkit_web_view_evaluate_javascript(Web(), "location.assign('/moved')", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  EXPECT_TRUE(WaitFor([&] { return loadsFinished > finished; }));
  EXPECT_EQ(view.LoadsStarted(), before + 2) << "a page's own";
  // pushState changes the address without loading anything. No finished load follows, so the wait
  // has to watch the address.
  webkit_web_view_evaluate_javascript(Web(), "history.pushState({}, '', '/pushed')", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(WaitFor([&] { return Uri() == server->Address("/pushed"); }));
  EXPECT_EQ(view.LoadsStarted(), before + 2);
}

TEST_F(WebViewTest, NavigatesToTheGbkAddressInUtf8WithHttpInFront) {
  const std::string withoutScheme = server->Address("/plain").substr(std::string("http://").size());
  view.Navigate(withoutScheme);
  // Checked without waiting: the address has to be in place as soon as Navigate returns.
  EXPECT_EQ(Uri(), server->Address("/plain"));

  // "相册" in the path, typed in GBK, goes out percent-escaped UTF-8.
  Open("/相册"_gbk);
  // Each of the two characters takes three bytes in UTF-8, hence the six escapes.
  EXPECT_TRUE(server->WasRequested("/%E7%9B%B8%E5%86%8C"));

  view.Navigate("");
  view.Navigate("  \t");
  EXPECT_EQ(Uri(), server->Address("/%E7%9B%B8%E5%86%8C")) << "nothing to open changes nothing";
}

TEST_F(WebViewTest, AnswersScriptDialogsAndDeniesPermissionsWithoutShowingAnything) {
  Open("/dialogs");
  // The geolocation answer comes last and sets the title, so once it starts with "confirm=" the
  // other answers are in it too.
  ASSERT_TRUE(WaitFor([&] { return Title().starts_with("confirm="); })) << Title();
  // A refused confirm gives false, a dismissed prompt gives null even with a preset text, and
  // geolocation error 1 is the standard code for a denied permission. The alert has to return as
  // well, or the script would not get this far.
  EXPECT_EQ(Title(), "confirm=false prompt=null notification=denied geolocation=1");
}

TEST_F(WebViewTest, OpensNewWindowsInItselfAndTakesTheFocusWhenClicked) {
  Open("/new-window");
  // Takes the focus away first, so the check after the click shows that the click brought it to
  // the view.
  window.ClearFocus();
  // The page has no margin and its bands are 100 pixels high, so 50, 150 and 250 are the middles
  // of the link and the two buttons.
  ClickAt(400, 50);
  EXPECT_TRUE(WaitFor([&] { return Uri() == server->Address("/opened-by-link"); })) << Uri();
  EXPECT_TRUE(gtk_widget_is_focus(view.Widget()));

  // The click above took the view to another page, so the bands have to be loaded again.
  Open("/new-window");
  ClickAt(400, 150);
  EXPECT_TRUE(WaitFor([&] { return Uri() == server->Address("/opened-by-script"); })) << Uri();

  Open("/new-window");
  ClickAt(400, 250);
  ASSERT_TRUE(WaitFor([&] { return Title().starts_with("opened blank"); }));
  // The page's script got null from window.open, so it knows that no window was opened.
  EXPECT_EQ(Title(), "opened blank: true");
  EXPECT_EQ(Uri(), server->Address("/new-window")) << "a window without an address keeps the page";
}

TEST_F(WebViewTest, ShowsNoFileChooser) {
  Open("/new-window");
  // The fourth band, from 300 to 400, is the file input.
  ClickAt(400, 350);
  // A chooser that does not appear gives no sign to wait for, so the test allows a full second for
  // one.
  LetEventsRun(1000);
  GList* windows = gtk_window_list_toplevels();
  int choosers = 0;
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_FILE_CHOOSER(item->data)) ++choosers;
  }
  g_list_free(windows);
  EXPECT_EQ(choosers, 0);
}

TEST_F(WebViewTest, StartsNoDownload) {
  const char* const names[] = {"file.bin", "saved.txt"};
  // Files left by an earlier run would look like downloads of this one, so they are removed before
  // anything is opened.
  for (const char* name : names) {
    for (const auto& place : DownloadPlaces()) {
      for (const auto& file : FilesNamedUnder(place, name)) std::filesystem::remove(file);
    }
  }

  // A download the view stops fails; every download then finishes.
  struct Downloads {
    int started = 0;
    int failed = 0;
    int finished = 0;
  };
  auto downloads = std::make_shared<Downloads>();
  WebKitWebContext* context = webkit_web_view_get_context(Web());
  // Listens on the view's context, where the engine announces downloads, and counts the end of
  // each as well as its start.
  const gulong handler = g_signal_connect(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, Downloads* seen) {
        ++seen->started;
        // Connected while the start is being announced, so that a download stopped right away is
        // still seen to fail.
        g_signal_connect(
            download, "failed",
            G_CALLBACK(+[](WebKitDownload*, GError*, Downloads* counts) { ++counts->failed; }),
            seen);
        g_signal_connect(
            download, "finished",
            G_CALLBACK(+[](WebKitDownload*, Downloads* counts) { ++counts->finished; }), seen);
      }),
      downloads.get());

  Open("/file-link");
  ClickAt(400, 50);
  // The request shows that the click hit the link, and the end of loading that the view has
  // decided about the response.
  ASSERT_TRUE(WaitFor(
      [&] { return server->WasRequested("/file.bin") && !webkit_web_view_is_loading(Web()); }));
  // Leaves time for a download to start late, since its absence gives no sign.
  LetEventsRun(500);
  EXPECT_EQ(downloads->started, 0) << "a response the view cannot show is not taken";

  // A link with the download attribute still starts one, which ends at once.
  Open("/attachment-link");
  ASSERT_TRUE(
      WaitFor([&] { return downloads->started > 0 && downloads->finished == downloads->started; }));
  // Failures equal to starts mean that none of the downloads ran to a successful end.
  EXPECT_EQ(downloads->failed, downloads->started);
  LetEventsRun(500);
  // The handler holds a plain pointer to the counters, which die with this test, while the context
  // may live on.
  g_signal_handler_disconnect(context, handler);

  for (const char* name : names) {
    for (const auto& place : DownloadPlaces()) {
      SCOPED_TRACE(place / name);
      EXPECT_FALSE(FileNamedUnder(place, name));
    }
  }
  EXPECT_THAT(Read(), HasSubstr(">save</A>")) << "the page stays";
}

TEST_F(WebViewTest, KeepsItsDataInMemory) {
  // The engine would keep a profile's data in folders named after the program.
  const std::filesystem::path cache =
      std::filesystem::path(g_get_user_cache_dir()) / g_get_prgname();
  const std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / g_get_prgname();
  // Removed first, so that a folder found at the end was made during this test. A folder that does
  // not exist is no error here.
  std::filesystem::remove_all(cache);
  std::filesystem::remove_all(data);

  EXPECT_TRUE(webkit_web_view_is_ephemeral(Web()));
  Open("/storage");
  ASSERT_TRUE(WaitFor([&] { return Title() == "stored"; }));
  // Leaves the storing page, so its data would be written out by now if the engine kept it on
  // disk.
  Open("/album");
  LetEventsRun(1000);

  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_FALSE(FileNamedUnder(g_get_home_dir(), "WebKitCache"));
}

// Puts a cookie into the view's store directly, as a site's response would.
void AddCookie(WebKitWebView* web, SoupCookie* cookie) {
  WebKitCookieManager* manager =
      webkit_web_context_get_cookie_manager(webkit_web_view_get_context(web));
  // Shared with the callback as in Evaluate, so an answer after the wait has given up still finds
  // the flag.
  auto done = std::make_shared<bool>(false);
  webkit_cookie_manager_add_cookie(
      manager, cookie, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer finished) {
        std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(finished));
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        **flag = true;
      },
      new std::shared_ptr<bool>(done));
  // AddCookie takes the cookie over and frees it here, so callers may pass a new one directly and
  // must not use it afterwards.
  soup_cookie_free(cookie);
  // Waits until the store has answered, so that the test reads cookies only after this one was
  // handled.
  ASSERT_TRUE(WaitFor([&] { return *done; }));
}

TEST_F(WebViewTest, HandsItsCookiesOverAsCurlCookieLines) {
  Open("/cookies");
  ASSERT_TRUE(WaitFor([&] { return Title() == "cookies set"; }));
  // A maximum age of -1 makes a session cookie, whose line has 0 as its expiry time.
  SoupCookie* session = soup_cookie_new("session", "abc", "127.0.0.1", "/", -1);
  soup_cookie_set_http_only(session, TRUE);
  AddCookie(Web(), session);
  AddCookie(Web(), soup_cookie_new("wide", "1", ".example.test", "/", -1));
  SoupCookie* secure = soup_cookie_new("safe", "2", "www.example.test", "/", -1);
  soup_cookie_set_secure(secure, TRUE);
  AddCookie(Web(), secure);
  // Tabs separate the fields of a line, so a value with a tab in it cannot be written as one; none
  // of the expected lists below has this cookie.
  AddCookie(Web(), soup_cookie_new("tabbed", "a\tb", "www.example.test", "/", -1));

  // The fields are domain, whether hosts below it count, path, whether HTTPS is needed, expiry
  // time, name and value. The prefix marks a cookie that scripts may not read.
  const std::string sessionLine = "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc";
  EXPECT_THAT(
      Cookies(server->Address("/photos/1.jpg")),
      UnorderedElementsAre(
          sessionLine, MatchesRegex("127\\.0\\.0\\.1\tFALSE\t/photos\tFALSE\t[0-9]{10}\tpref\tx")));
  // Outside /photos the cookie "pref" no longer applies, while the one for the root path stays.
  EXPECT_THAT(Cookies(server->Address("/other/1.jpg")), ElementsAre(sessionLine));
  // The cookie "safe" needs HTTPS and is left out for a plain address; it appears in the HTTPS
  // case below.
  EXPECT_THAT(Cookies("http://www.example.test/a/1.jpg"),
              ElementsAre(".example.test\tTRUE\t/\tFALSE\t0\twide\t1"));
  // An address without a scheme is taken as HTTP and gives the same list.
  EXPECT_THAT(Cookies("www.example.test/a/1.jpg"),
              ElementsAre(".example.test\tTRUE\t/\tFALSE\t0\twide\t1"));
  EXPECT_THAT(Cookies("https://www.example.test/"),
              UnorderedElementsAre(".example.test\tTRUE\t/\tFALSE\t0\twide\t1",
                                   "www.example.test\tFALSE\t/\tTRUE\t0\tsafe\t2"));
  EXPECT_THAT(Cookies("http://elsewhere.test/"), IsEmpty());
}

// A view that no window shows, beside the shown one: pages load and are read
// in it, in the same session both ways, and the shown page never moves.
TEST_F(WebViewTest, AHiddenViewSharesTheSessionAndLeavesTheShownPageWhereItIs) {
  Open("/cookies");
  ASSERT_TRUE(WaitFor([&] { return Title() == "cookies set"; }));
  // Kept to compare at the end, after the hidden view has loaded two pages.
  const std::string shown = Uri();
  AddCookie(Web(), soup_cookie_new("signed-in", "yes", "127.0.0.1", "/", -1));

  platform::WebView hidden;
  // Takes the shown view as the one whose session to share, and a size of its own, as no window
  // gives it one.
  hidden.CreateHidden(view, 1024, 768);
  ASSERT_TRUE(hidden.Exists());
  // Gets one HTTP status for each page loaded, so its size also tells the test when a page is
  // done.
  std::vector<int> statuses;
  hidden.OnPageLoaded([&](int status) { statuses.push_back(status); });

  hidden.Navigate(server->Address("/links"));
  ASSERT_TRUE(WaitFor([&] { return statuses.size() == 1; }));
  EXPECT_EQ(statuses[0], 200);
  // The shown view's sign-in reached the hidden view's request.
  EXPECT_THAT(server->RequestedPaths(), testing::Contains("/links"));

  const auto links = Await<std::vector<platform::WebLink>>(
      [&](auto done) { return hidden.ReadLinks(std::move(done)); });
  std::vector<std::pair<std::string, std::string>> read;
  read.reserve(links.size());
  for (const auto& link : links) read.emplace_back(link.address, platform::GbkToUtf8(link.text));
  // The relative "album/2" is resolved against /links, and the line break and spaces in its text
  // shrink to "two words". The image's alt stands in for the third link's text, the anchor without
  // an address is left out, and the fragment of the last address is kept.
  EXPECT_THAT(read,
              ElementsAre(std::pair(server->Address("/album/1"), std::string("春天")),
                          std::pair(server->Address("/album/2"), std::string("two words")),
                          std::pair(server->Address("/album/3"), std::string("秋天")),
                          std::pair(std::string("http://elsewhere.test/x#y"), std::string("far"))));

  // What the hidden page set is the shown view's too.
  EXPECT_THAT(Cookies(server->Address("/")), testing::Contains(testing::HasSubstr("seen\tlinks")));
  // The reverse direction: the cookie was put into the shown view's store and is read through the
  // hidden view.
  EXPECT_THAT(Await<std::vector<std::string>>([&](auto done) {
                return hidden.CookiesFor(server->Address("/"), std::move(done));
              }),
              testing::Contains(testing::HasSubstr("signed-in\tyes")));

  hidden.Navigate(server->Address("/busy"));
  ASSERT_TRUE(WaitFor([&] { return statuses.size() == 2; }));
  // An error status is passed on as it came, so a caller can tell a busy server from a page worth
  // reading.
  EXPECT_EQ(statuses[1], 429);
  EXPECT_EQ(Uri(), shown);
}

}  // namespace
