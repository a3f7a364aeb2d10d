#include "app/page/AlbumClick.h"

#include <utility>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumLocation.h"
#include "app/page/PhotoCount.h"
#include "platform/GbkLiteral.h"
#include "platform/MessageBox.h"
#include "text/Text.h"

namespace {

const std::string kNoAlbumMessage = "好像没有选择相册吧? 选择一个相册再试试?"_gbk;
const std::string kIncompleteMessage =
    "好像解析的照片数量不够完整,请把滚动条拉到最下方再解析相册"_gbk;

}  // namespace

AlbumClick::AlbumClick(PageHost& host, Hooks hooks) : host_(host), hooks_(std::move(hooks)) {
  step_ = ReadAlbumPage(host_, [this](AlbumPage page) { Check(std::move(page), true); });
}

void AlbumClick::Check(AlbumPage page, bool mayScroll) {
  if (CompareTexts(page.albumName, "") != 0 && CompareTexts(page.countText, "") != 0 &&
      !page.empty) {
    const std::string folder = AlbumFolder(AlbumRoot(), page.albumName, page.countText);
    if (hooks_.known(folder)) {
      reading_ = false;
      over_ = true;
      return;
    }
  }
  if (mayScroll && AutoScroll::Wanted(host_, page)) {
    scroll_ =
        std::make_unique<AutoScroll>(host_, std::move(page), hooks_.status, [this](AlbumPage read) {
          // The scroll is still on the stack: it goes with
          // the click.
          Check(std::move(read), false);
        });
    return;
  }
  reading_ = false;
  if (page.empty || CompareTexts(page.albumName, "") == 0 ||
      CompareTexts(page.countText, "") == 0) {
    Report(kNoAlbumMessage, platform::kMessageBoxError);
    return;
  }
  if (ReadPhotoCount(page.countText) != page.Found()) {
    Report(kIncompleteMessage, platform::kMessageBoxInformation);
    return;
  }
  over_ = true;
  std::string folder = AlbumFolder(EnsureAlbumRoot(), page.albumName, page.countText);
  hooks_.passed(std::move(page), std::move(folder));
}

void AlbumClick::Report(const std::string& message, int style) {
  step_ = host_.ShowMessageBox(message, style, [this, message] {
    over_ = true;
    hooks_.status(message);
  });
}
