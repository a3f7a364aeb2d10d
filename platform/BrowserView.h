#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Control.h"

namespace platform {

// The embedded web browser, in which the user browses the site by hand.
class BrowserView : public Control {
public:
  // Creates the view; it opens a page only when initialAddress is not empty.
  void Create(Window& parent, std::string_view initialAddress, int left, int top, int width,
              int height);

  // Silent: the view shows no dialog of its own, starts no download and
  // opens no window; script dialogs are answered, permissions denied.
  void SetSilent(bool silent);

  // Starts loading a GBK address; one without a scheme is opened as http.
  void Navigate(std::string_view address);

  // The live document's body content in the legacy serialisation (upper-case
  // element names, simple attribute values unquoted), in GBK; the empty text
  // when there is no document or body or the read fails.
  // Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
  std::string ReadBodyMarkup();

  // The cookies the view holds for an address, as curl's Netscape cookie
  // lines; empty when there are none.
  // Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
  std::vector<std::string> CookiesFor(std::string_view address);

  // True once SetSilent(true) has been called.
  bool Silent() const { return silent_; }

private:
  bool silent_ = false;
};

}  // namespace platform
