#include "app/page/AlbumPage.h"

#include <memory>
#include <utility>

#include "app/page/AlbumMarkers.h"
#include "text/TextBetween.h"

AlbumPage CutAlbumPage(const std::string& markup) {
  AlbumPage page;
  page.empty = markup.empty();
  const std::string photoList = TextBetween(markup, kPhotoListLeft, kPhotoListRight);
  page.addresses =
      AllTextsBetween(photoList, kAddressLeft, kAddressRight, {.letterCase = LetterCase::Ignore});
  page.countText = TextBetween(markup, kCountLeft, kValueRight);
  page.albumName = TextBetween(markup, kNameLeft, kValueRight);
  return page;
}

namespace {

// The read goes through two calls, the engine's answer and then the cut; the
// caller's one PendingCall stands for whichever is outstanding.
struct PageRead {
  platform::PendingCall step;
};

}  // namespace

platform::PendingCall ReadAlbumPage(PageHost& host, std::function<void(AlbumPage)> done) {
  auto read = std::make_shared<PageRead>();
  platform::CallLink link = platform::CallLink::New();
  std::weak_ptr<PageRead> weak = read;
  // The address of the page whose markup is read: asked now, as a load
  // started later would change it.
  read->step = host.ReadBodyMarkup([weak, link, address = host.PageAddress(),
                                    done = std::move(done)](std::string markup) mutable {
    const std::shared_ptr<PageRead> alive = weak.lock();
    if (!alive) return;
    alive->step = platform::RunOffLoop<AlbumPage>(
        [markup = std::move(markup)] { return CutAlbumPage(markup); },
        [link, address = std::move(address), done = std::move(done)](AlbumPage page) mutable {
          page.address = std::move(address);
          if (link.Claim()) done(std::move(page));
        });
  });
  // The handle owns the read: dropping it drops the step under way.
  return {link, [read] { read->step.Cancel(); }};
}
