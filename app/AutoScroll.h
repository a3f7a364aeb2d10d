#pragma once

#include <functional>
#include <string_view>

// Scrolls the album that BrowserView shows to its end, as a person would,
// while AutoScrollCheck is ticked and the album (name and count present)
// lists fewer photos than `countText` states; `found` is what the pass found.
// Between scrolls it counts the photos in the page's own process and shows
// "正在滚动页面,已找到<found>/<count>张"; it stops once they reach the count,
// when the page adds none for 5 s, after 3 minutes, when the box is unticked
// or when the browser starts loading another page. `readFound` reads the page
// as the pass does and returns the photos found: it decides that the album is
// complete and reads the page once more after any other stop. Returns the
// photos found as the last read saw them, `found` when nothing scrolled or the
// window closed.
// For tests, VANTORO_SCROLL_IDLE_MS and VANTORO_SCROLL_LIMIT_MS in the
// environment replace the 5 s and the 3 minutes (whole milliseconds above 0).
// Example: ScrollAlbumToEnd("旅行", "20", 8, read) scrolls; ("旅行", "20", 20, read) does not.
// Lets events run: any handler, a nested pass or the window's close included, may run before it returns.
int ScrollAlbumToEnd(std::string_view albumName, std::string_view countText, int found,
                     const std::function<int()>& readFound);
