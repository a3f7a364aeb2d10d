#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/page/AlbumPage.h"
#include "app/page/AutoScroll.h"
#include "app/page/PageHost.h"
#include "platform/MainLoop.h"

// What one click on "解析相册" does before its album has a job: reads the
// page its PageHost shows, scrolls it to its end first when "自动滚动到底部"
// is ticked, and checks it. No album: the first box, or the sign-in box on a
// page with a sign-in form. A count that disagrees with the list: on a page
// without photos that offers a sign-in, the sign-in box; on a page at its
// end (the scroll saw it stop growing there, or the view sits at the end),
// the box with both numbers that offers to save the photos listed; else the
// count box with both numbers. Each box's text then shows on the status line.
// A page no one looks at gets no box: its refusal, or its list at the end
// for the person to answer on later, goes to the hooks. Every step is a
// completion on the main loop.
class AlbumClick {
public:
  // Why a click took no album: as the box it shows says.
  enum class Refusal {
    NoAlbum,       // no name, count or photo list: the first box (or the sign-in box)
    CountDiffers,  // the list does not hold the photos the count states: a count box
    SignIn,        // the page asks to sign in before it lists photos: the sign-in box
    ListedAtEnd,   // at its end, the list holds another number than the count: the box that
                   // offers to save the photos listed
  };

  struct Hooks {
    // Asked once the album is known (named and counted), with its folder
    // (GBK): true when the album already has a job, which then said so.
    std::function<bool(const std::string& folder)> known;
    // The album passed the checks.
    std::function<void(AlbumPage page, std::string folder)> passed;
    // Shows a text of the click's own on the status line, unless a job's
    // progress owns it.
    std::function<void(std::string_view)> status;
    // When set, a refusal is told here instead of in a box, for a page no one
    // looks at.
    std::function<void(Refusal)> refused;
    // When set, a page at its end whose list and count disagree is handed
    // here, with its folder (GBK), instead of the box with the second
    // button: the person answers later, from the page as it was read.
    std::function<void(AlbumPage page, std::string folder)> answerAwaited;
  };

  // Starts reading the page; `host` must outlive the click.
  AlbumClick(PageHost& host, Hooks hooks);
  AlbumClick(const AlbumClick&) = delete;
  AlbumClick& operator=(const AlbumClick&) = delete;

  // True while the click reads or scrolls the page, or asks whether the view
  // sits at its end; a box may still be open once it is false.
  [[nodiscard]] bool Reading() const { return reading_; }
  // True once nothing of the click is left: no read, scroll or box.
  [[nodiscard]] bool Over() const { return over_; }

private:
  void Check(AlbumPage page, bool mayScroll);
  void CountJudged(AlbumPage page, bool atEnd);
  void Pass(AlbumPage page);
  void Refuse(Refusal refusal, const std::string& message, int style);
  void RefuseIncomplete(int stated, int listed);
  void Report(const std::string& message, int style, std::string status);

  PageHost& host_;
  Hooks hooks_;
  bool reading_ = true;
  bool over_ = false;
  platform::PendingCall step_;
  std::unique_ptr<AutoScroll> scroll_;
};

// Both numbers of a count that disagrees with the list (GBK).
// Example: CountAndListed(30, 24) == "相册写明30张,页面只列出24张"; (20, 24): "…页面列出了24张".
std::string CountAndListed(int stated, int listed);

// The button that saves the photos a page lists (GBK). Example: SaveListedLabel(24) == "保存24张".
std::string SaveListedLabel(int listed);
