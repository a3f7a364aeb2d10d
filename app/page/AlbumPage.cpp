#include "app/page/AlbumPage.h"

#include <memory>
#include <utility>

#include "app/page/AlbumMarkers.h"
#include "platform/AsyncCall.h"
#include "text/Text.h"
#include "text/TextBetween.h"

namespace {

// The photo-list section, as TextBetween cuts it (its markers hold no
// placeholder), but as a view into the page: the list is most of a big
// page, which is then never held twice.
std::string_view PhotoListOf(std::string_view markup) {
  const int leftAt = FindText(markup, kPhotoListLeft);
  if (leftAt == -1) return {};
  const int textStart = leftAt + TextLength(kPhotoListLeft);
  const int rightAt = FindText(markup, kPhotoListRight, textStart);
  if (rightAt == -1) return {};
  return markup.substr(static_cast<std::size_t>(textStart - 1),
                       static_cast<std::size_t>(rightAt - textStart));
}

}  // namespace

AlbumPage CutAlbumPage(const std::string& markup) {
  AlbumPage page;
  page.empty = markup.empty();
  page.addresses = AllTextsBetween(PhotoListOf(markup), kAddressLeft, kAddressRight,
                                   {.letterCase = LetterCase::Ignore});
  page.countText = TextBetween(markup, kCountLeft, kValueRight);
  page.albumName = TextBetween(markup, kNameLeft, kValueRight);
  if (page.Found() == 0) page.signIn = FindSignInOffer(markup);
  return page;
}

platform::PendingCall ReadAlbumPage(PageHost& host, std::function<void(AlbumPage)> done) {
  // Two steps, the engine's answer and then the cut, under the one call the
  // caller holds.
  auto read = platform::AsyncCall<AlbumPage>::Start(std::move(done));
  // The address of the page whose markup is read: asked now, as a load
  // started later would change it.
  read->Await(host.ReadBodyMarkup(
      [weak = std::weak_ptr(read), address = host.PageAddress()](std::string markup) mutable {
        const auto held = weak.lock();
        if (!held) return;
        held->Await(platform::RunOffLoop<AlbumPage>(
            [markup = std::move(markup)] { return CutAlbumPage(markup); },
            [held, address = std::move(address)](AlbumPage page) mutable {
              page.address = std::move(address);
              held->Complete(std::move(page));
            }));
      }));
  return read->Handle();
}
