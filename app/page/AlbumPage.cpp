#include "app/page/AlbumPage.h"

#include <memory>
#include <utility>

#include "app/page/AlbumMarkers.h"
#include "app/window/MainForm.h"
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

namespace {

// The read goes through two calls, the engine's answer and then the cut; the
// caller's one PendingCall stands for whichever is outstanding.
struct PageRead {
  platform::PendingCall step;
};

}  // namespace

platform::PendingCall ReadAlbumPage(std::function<void(AlbumPage)> done) {
  auto read = std::make_shared<PageRead>();
  platform::CallLink link = platform::CallLink::New();
  std::weak_ptr<PageRead> weak = read;
  // The address of the page whose markup is read: asked now, as a load
  // started later would change it.
  read->step = BrowserView.ReadBodyMarkup([weak, link, address = BrowserView.CurrentAddress(),
                                           done = std::move(done)](std::string markup) mutable {
    const std::shared_ptr<PageRead> alive = weak.lock();
    if (!alive) return;
    alive->step = platform::RunOffLoop<AlbumPage>(
        [markup = std::move(markup)]() mutable { return CutAlbumPage(std::move(markup)); },
        [link, address = std::move(address), done = std::move(done)](AlbumPage page) mutable {
          page.address = std::move(address);
          if (link.Claim()) done(std::move(page));
        });
  });
  // The handle owns the read: dropping it drops the step under way.
  return {link, [read] { read->step.Cancel(); }};
}
