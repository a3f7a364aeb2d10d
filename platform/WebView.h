#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Control.h"
#include "platform/MainLoop.h"

namespace platform {

// A link of a page: its absolute address as the engine resolved it and the
// text a person sees on it, blanks folded (both GBK).
struct WebLink {
  std::string address;
  std::string text;
};

// The embedded web browser, in which the user browses the site by hand.
class WebView : public Control {
public:
  WebView() = default;
  ~WebView() override;

  // Creates the view; it opens a page only when initialAddress is not empty.
  void Create(Window& parent, std::string_view initialAddress, int left, int top, int width,
              int height);

  // Creates a view that no window shows, width × height pixels large, that
  // shares `sibling`'s session: its cookies and sign-in, both ways. Pages
  // load, lay out, scroll and are read in it as in a shown view.
  void CreateHidden(const WebView& sibling, int width, int height);

  // `loaded` is called on the main loop each time a page has finished
  // loading, with the HTTP status of the page's own answer (0 when the load
  // failed or had no HTTP answer). Setting it again replaces it.
  void OnPageLoaded(std::function<void(int status)> loaded);

  // Silent: the view shows no dialog of its own, starts no download and
  // opens no window; script dialogs are answered, permissions denied.
  void SetSilent(bool silent);

  // Starts loading a GBK address; one without a scheme is opened as http.
  void Navigate(std::string_view address);

  // The live document's body content in the legacy serialisation (upper-case
  // element names, simple attribute values unquoted), in GBK, answered
  // through `done` on the main loop: "" when there is nothing to read, the
  // read fails or the engine left a step unanswered for the answer time.
  // The markup comes over in slices of one snapshot, each its own short step
  // on the main loop; joining, the legacy rewrite and the GBK conversion run
  // off the loop.
  [[nodiscard]] PendingCall ReadBodyMarkup(std::function<void(std::string)> done);

  // Scrolls the document's scrolling element to its bottom from a script
  // world of the program's own, as a person dragging the scroll bar down
  // would: the page's own scroll handlers and observers see the move. The
  // element first moves a pixel back from its end, so that the page sees a
  // scroll also when the view already sits at its end.
  // Returns at once; the page scrolls when its process gets to it.
  void ScrollToEnd();

  // Whether the document's scrolling element sits at its bottom, so that the
  // view shows the page's end: the scroll position plus the view's height
  // reaches the scroll height. Answered through `done` on the main loop:
  // false when there is no page, the ask fails or no answer came within the
  // answer time.
  [[nodiscard]] PendingCall ScrolledToEnd(std::function<void(bool)> done);

  // How many non-blank texts between itemLeft and itemRight (ASCII case
  // ignored, searched on after each one) stand inside the first section
  // between sectionLeft and sectionRight (case matched) of the body's content
  // as the engine itself serialises it: lower-case element names, every
  // attribute value quoted. Counted in the page's process, so the markup is
  // never handed over. Answered through `done` on the main loop: -1 when
  // there is no body, the count fails or no answer came within the answer
  // time. Markers are GBK and must not be empty.
  // Example: in <p>"a",</p><div>"b","c",</div>, CountMarkedTexts("<div>", "</div>", "\"", "\",")
  // is 2.
  [[nodiscard]] PendingCall CountMarkedTexts(std::string_view sectionLeft,
                                             std::string_view sectionRight,
                                             std::string_view itemLeft, std::string_view itemRight,
                                             std::function<void(int)> done);

  // The page's links in page order, answered through `done` on the main
  // loop; empty when there is no page, on failure or when no answer came
  // within the answer time.
  [[nodiscard]] PendingCall ReadLinks(std::function<void(std::vector<WebLink>)> done);

  // The address of the page shown (GBK); empty when none is.
  [[nodiscard]] std::string CurrentAddress() const;

  // How many page loads the view has started, by the program, the user or
  // the page; a change means the document shown is being replaced.
  int LoadsStarted() const { return loadsStarted_; }

  // The cookies the view holds for an address, as curl's Netscape cookie
  // lines, answered through `done` on the main loop; empty when there are
  // none, on failure or when no answer came within the answer time.
  [[nodiscard]] PendingCall CookiesFor(std::string_view address,
                                       std::function<void(std::vector<std::string>)> done);

  // How long the asynchronous calls wait for the engine's answer; 10000 ms
  // unless set.
  static void SetAnswerTimeoutMs(int ms);

  // How many characters (UTF-16 code units) of markup one slice of a read
  // takes; half a million unless set, for tests. 0 or less sets it back.
  static void SetReadSliceLength(int characters);

  // True once SetSilent(true) has been called.
  bool Silent() const { return silent_; }

private:
  static void OnLoadChanged(void* view, int event, WebView* self);

  bool silent_ = false;
  int loadsStarted_ = 0;
  std::function<void(int)> pageLoaded_;
  GtkWidget* offscreen_ = nullptr;  // the window no one sees that holds a hidden view
  // Lets a read given up on after the view is gone know so.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace platform
