#include "app/page/AlbumPage.h"

#include <memory>
#include <utility>

#include "app/page/AlbumMarkers.h"
#include "platform/AsyncCall.h"
#include "text/TextBetween.h"

AlbumPage CutAlbumPage(std::string markup) {
  AlbumPage page;
  page.empty = markup.empty();
  page.countText = TextBetween(markup, kCountLeft, kValueRight);
  page.albumName = TextBetween(markup, kNameLeft, kValueRight);
  const std::string photoList = TextBetween(markup, kPhotoListLeft, kPhotoListRight);
  // The list is most of a big page: the page goes before the addresses come.
  std::string().swap(markup);
  page.addresses =
      AllTextsBetween(photoList, kAddressLeft, kAddressRight, {.letterCase = LetterCase::Ignore});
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
            [markup = std::move(markup)]() mutable { return CutAlbumPage(std::move(markup)); },
            [held, address = std::move(address)](AlbumPage page) mutable {
              page.address = std::move(address);
              held->Complete(std::move(page));
            }));
      }));
  return read->Handle();
}
