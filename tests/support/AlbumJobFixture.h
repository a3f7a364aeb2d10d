#pragma once

// What the in-process album tests share: the real main window on a page of
// the test site, message boxes answered as a person would, the status line
// recorded, and the album folders the tests make.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/AlbumSite.h"
#include "tests/support/EventWait.h"

// A suite on the real main window and one album site, both made once for the
// suite and released after it.
class AlbumWindowTest : public testing::Test {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static AlbumSite* site;
};

// Opens a page in BrowserView and waits until it has loaded.
bool OpenPage(const std::string& address);

// Clicks "解析相册" and lets events run until the click and every album job
// it started are over, boxes and folder requests included; false when that
// took longer than `timeoutMs`.
bool ClickAndWait(int timeoutMs = 60000);

// Runs `action` on the GUI thread, once, as soon as `condition` holds, as an
// event of the main loop while a job runs.
void WhenReady(std::function<bool()> condition, std::function<void()> action);

// One message box as the user saw it.
struct SeenMessageBox {
  std::string text;          // GBK
  int style = 0;             // 16 for the error icon, 64 for the information icon
  std::string secondButton;  // GBK label of the button beside OK; empty when OK stands alone
};

// Answers every message box as soon as it shows, and remembers it: with OK,
// or a box with a second button by clicking that one.
class MessageBoxAnswerer {
public:
  enum class Answer { Ok, SecondButton };
  explicit MessageBoxAnswerer(Answer answer = Answer::Ok);
  ~MessageBoxAnswerer();
  const std::vector<SeenMessageBox>& Seen() const { return seen_; }

private:
  static int OnTick(void* self);
  Answer answer_;
  unsigned source_ = 0;
  std::vector<SeenMessageBox> seen_;
};

// Every text the status line showed, each with the number of photo requests
// that `site` had received at that moment.
class StatusRecorder {
public:
  StatusRecorder(const AlbumSite& site, std::string photoPrefix);
  ~StatusRecorder();

  struct Entry {
    std::string text;  // GBK, as shown
    int photosRequested = 0;
  };
  const std::vector<Entry>& Entries() const { return entries_; }
  // The texts alone, in order.
  std::vector<std::string> Texts() const;

private:
  static void OnLabelChanged(void* label, void* property, void* self);
  const AlbumSite& site_;
  std::string photoPrefix_;
  unsigned long handler_ = 0;
  std::vector<Entry> entries_;
};

// The UTF-8 path of a folder in this test program's album root, from its GBK name.
std::string AlbumRootEntry(const std::string& gbkName);

// The names in a folder (UTF-8), sorted; none when it does not exist.
std::vector<std::string> FolderNames(const std::string& utf8Path);

// FolderNames without the album folder's hidden record.
std::vector<std::string> PhotoFolderNames(const std::string& utf8Path);

// The whole content of a file; empty when it cannot be read.
std::string FileBytes(const std::string& utf8Path);

// An album page in GBK with the markers the site writes: the name and count
// as given (markup allowed), and, when withList, a photo list of `photoPaths`
// on `site`.
std::string AlbumPage(const AlbumSite& site, const std::string& name, const std::string& count,
                      const std::vector<std::string>& photoPaths, bool withList = true);

// How a growing album page lists its photos: the first ones at once, then a
// batch more each time the visitor reaches the end of the list.
struct Growth {
  int listed = 0;         // photos the page lists in the end
  int first = 8;          // listed at once
  int perBatch = 4;       // added per arrival at the end
  int delayMs = 0;        // between the arrival and the batch showing
  bool observer = false;  // an IntersectionObserver on the list's end, no scroll listener
  bool flip = false;      // the list is hidden while a batch loads: the page shrinks, then grows
};

// An album page in GBK like AlbumPage's, with the photos /p/<album>/<n>.jpg
// listed as `growth` says; its title counts the scroll events it saw
// ("scrolls <n>"). The count is given as text, to state more than it lists;
// `beforeList` is markup (GBK) put before the list.
std::string GrowingAlbumPage(const AlbumSite& site, const std::string& name,
                             const std::string& count, const std::string& album,
                             const Growth& growth, const std::string& beforeList = "");

// The photo paths /p/<album>/1.jpg … /p/<album>/<count>.jpg.
std::vector<std::string> PhotoPaths(const std::string& album, int count);
