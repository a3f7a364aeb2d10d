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
const std::string kSignInMessage =
    "页面没有列出照片,好像需要先登录,请在下方页面中登录后再解析相册"_gbk;

// The count box of a page that may list more once scrolled: the advice as
// always, both numbers, and the box that scrolls by itself.
std::string IncompleteMessage(int stated, int listed) {
  return JoinTexts(kIncompleteMessage, "\n", CountAndListed(stated, listed), "\n",
                   "勾选自动滚动到底部后点击解析相册,可自动滚动到页面末尾"_gbk);
}

// The count box of a page that lists all it will list: both numbers, why,
// and the offer of the second button.
std::string ListedAtEndMessage(int stated, int listed) {
  return JoinTexts(CountAndListed(stated, listed), "\n",
                   listed < stated ? "页面已经到底,其余照片可能已被删除或设为私密"_gbk
                                   : "页面已经到底,相册写明的数量可能不准"_gbk,
                   "\n", "可以保存页面列出的"_gbk, std::to_string(listed), "张照片"_gbk);
}

}  // namespace

std::string CountAndListed(int stated, int listed) {
  return JoinTexts("相册写明"_gbk, std::to_string(stated),
                   listed < stated ? "张,页面只列出"_gbk : "张,页面列出了"_gbk,
                   std::to_string(listed), "张"_gbk);
}

std::string SaveListedLabel(int listed) {
  return JoinTexts("保存"_gbk, std::to_string(listed), "张"_gbk);
}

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
          // The scroll is still on the stack: it goes with the click.
          Check(std::move(read), false);
        });
    return;
  }
  reading_ = false;
  if (page.empty || CompareTexts(page.albumName, "") == 0 ||
      CompareTexts(page.countText, "") == 0) {
    // A link to sign in stands on many pages; only a sign-in form makes a
    // page without an album one that asks for it.
    if (page.signIn == SignInOffer::Form) {
      Refuse(Refusal::SignIn, kSignInMessage, platform::kMessageBoxInformation);
    } else {
      Refuse(Refusal::NoAlbum, kNoAlbumMessage, platform::kMessageBoxError);
    }
    return;
  }
  const int stated = ReadPhotoCount(page.countText);
  if (stated == page.Found()) {
    over_ = true;
    Pass(std::move(page));
    return;
  }
  if (page.Found() == 0) {
    if (page.signIn != SignInOffer::None) {
      Refuse(Refusal::SignIn, kSignInMessage, platform::kMessageBoxInformation);
    } else {
      RefuseIncomplete(stated, 0);
    }
    return;
  }
  // A scroll that ran decides where the page ends: stopped before the idle
  // wait, the page was still growing or the user stopped it.
  if (scroll_) {
    CountJudged(std::move(page), scroll_->EndedAtPageEnd());
    return;
  }
  reading_ = true;
  step_ = host_.ScrolledToEnd(
      [this, page = std::move(page)](bool atEnd) mutable { CountJudged(std::move(page), atEnd); });
}

void AlbumClick::CountJudged(AlbumPage page, bool atEnd) {
  reading_ = false;
  const int stated = ReadPhotoCount(page.countText);
  if (!atEnd) {
    RefuseIncomplete(stated, page.Found());
    return;
  }
  if (hooks_.answerAwaited) {
    over_ = true;
    std::string folder = AlbumFolder(EnsureAlbumRoot(), page.albumName, page.countText);
    hooks_.answerAwaited(std::move(page), std::move(folder));
    return;
  }
  const int listed = page.Found();
  step_ = host_.ShowChoiceBox(
      ListedAtEndMessage(stated, listed), platform::kMessageBoxInformation, SaveListedLabel(listed),
      [this, stated, listed, page = std::move(page)](bool save) mutable {
        over_ = true;
        if (!save) {
          hooks_.status(JoinTexts(CountAndListed(stated, listed), ",没有保存照片"_gbk));
          return;
        }
        // Another click may have queued the album while the box was open.
        if (!hooks_.known(AlbumFolder(AlbumRoot(), page.albumName, page.countText))) {
          Pass(std::move(page));
        }
      });
}

void AlbumClick::Pass(AlbumPage page) {
  std::string folder = AlbumFolder(EnsureAlbumRoot(), page.albumName, page.countText);
  hooks_.passed(std::move(page), std::move(folder));
}

void AlbumClick::Refuse(Refusal refusal, const std::string& message, int style) {
  if (hooks_.refused) {
    over_ = true;
    hooks_.refused(refusal);
    return;
  }
  Report(message, style, message);
}

void AlbumClick::RefuseIncomplete(int stated, int listed) {
  if (hooks_.refused) {
    over_ = true;
    hooks_.refused(Refusal::CountDiffers);
    return;
  }
  Report(IncompleteMessage(stated, listed), platform::kMessageBoxInformation,
         JoinTexts(kIncompleteMessage, " ", CountAndListed(stated, listed)));
}

void AlbumClick::Report(const std::string& message, int style, std::string status) {
  step_ = host_.ShowMessageBox(message, style, [this, status = std::move(status)] {
    over_ = true;
    hooks_.status(status);
  });
}
