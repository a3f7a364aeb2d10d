#include "app/AlbumPage.h"

#include <memory>
#include <utility>

#include "app/AlbumMarkers.h"
#include "app/MainForm.h"
#include "app/TextBetween.h"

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

platform::PendingCall ReadAlbumPage(std::function<void(AlbumPage)> done) {
  auto read = std::make_shared<PageRead>();
  platform::CallLink link = platform::CallLink::New();
  std::weak_ptr<PageRead> weak = read;
  read->step =
      BrowserView.ReadBodyMarkup([weak, link, done = std::move(done)](std::string markup) mutable {
        const std::shared_ptr<PageRead> alive = weak.lock();
        if (!alive) return;
        alive->step = platform::RunOffLoop<AlbumPage>(
            [markup = std::move(markup)] { return CutAlbumPage(markup); },
            [link, done = std::move(done)](AlbumPage page) mutable {
              if (link.Claim()) done(std::move(page));
            });
      });
  // The handle owns the read: dropping it drops the step under way.
  return {link, [read] { read->step.Cancel(); }};
}
