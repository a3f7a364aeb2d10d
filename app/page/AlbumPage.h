#pragma once

#include <functional>
#include <string>

#include "app/page/PageHost.h"
#include "app/page/SignInOffer.h"
#include "platform/MainLoop.h"
#include "text/Text.h"

// What a read of the album page found.
struct AlbumPage {
  bool empty = true;      // the browser held no readable page
  TextArray addresses;    // the photo addresses, in the page's order
  std::string countText;  // GBK, as the page wrote it
  std::string albumName;  // GBK, as the page wrote it
  std::string address;    // the page's address as the browser shows it (GBK)
  // How the page asks the visitor to sign in; looked for only on a page that
  // lists no photo, as a page with photos shows what it has.
  SignInOffer signIn = SignInOffer::None;

  // The number of photo addresses found.
  [[nodiscard]] int Found() const { return addresses.Count(); }
};

// Cuts the photo addresses, the count text and the album name out of a
// page's legacy markup (GBK). A pure function: any thread may call it.
AlbumPage CutAlbumPage(const std::string& markup);

// Reads the page `host` shows and cuts it on a worker thread; `done` runs on
// the main loop with what it found.
[[nodiscard]] platform::PendingCall ReadAlbumPage(PageHost& host,
                                                  std::function<void(AlbumPage)> done);
