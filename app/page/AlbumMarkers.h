#pragma once

// The markers of an album page, as the job reads the page (the view's legacy
// markup) and as the page's own process serialises it (for counting there).

// The photo-list section and the address of each photo in it.
inline constexpr char kPhotoListLeft[] = "<DIV id=photo-list>";
inline constexpr char kPhotoListRight[] = "</A></SPAN></DIV></DIV></DIV>";
inline constexpr char kAddressLeft[] = "\"url\":\"";
inline constexpr char kAddressRight[] = "\",\"";
// The count text and the album name end at the same marker.
inline constexpr char kCountLeft[] = "id=album-count>";
inline constexpr char kNameLeft[] = "id=album-name>";
inline constexpr char kValueRight[] = "</SPAN>";

// The photo-list section as the engine itself writes the markup: counting in
// the page's process skips handing the page over and rewriting it, which is
// most of a full read. The address markers are the same in both.
inline constexpr char kEngineListLeft[] = "<div id=\"photo-list\">";
inline constexpr char kEngineListRight[] = "</a></span></div></div></div>";
