#pragma once

// What the in-process album tests share: the real main window on a page of
// the test site, message boxes answered as a person would, the status line
// recorded, and the album folders the tests make.

#include <functional>
#include <string>
#include <vector>

#include "tests/album/AlbumSite.h"
#include "tests/support/EventWait.h"

// Opens a page in BrowserView and waits until it has loaded.
bool OpenPage(const std::string& address);

// Runs `action` on the GUI thread, once, as soon as `condition` holds; the
// pass's waits let it run while a download is in flight.
void WhenReady(std::function<bool()> condition, std::function<void()> action);

// One message box as the user saw it.
struct SeenMessageBox {
  std::string text;  // GBK
  int style = 0;     // 16 for the error icon, 64 for the information icon
};

// Answers every message box with OK as soon as it shows, and remembers it.
class MessageBoxAnswerer {
public:
  MessageBoxAnswerer();
  ~MessageBoxAnswerer();
  const std::vector<SeenMessageBox>& Seen() const { return seen_; }

private:
  static int OnTick(void* self);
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

// The UTF-8 path of a folder in the program directory, from its GBK name.
std::string ProgramFolderEntry(const std::string& gbkName);

// The names in a folder (UTF-8), sorted; none when it does not exist.
std::vector<std::string> FolderNames(const std::string& utf8Path);

// The whole content of a file; empty when it cannot be read.
std::string FileBytes(const std::string& utf8Path);

// An album page in GBK with the markers the site writes: the name and count
// as given (markup allowed), and, when withList, a photo list of `photoPaths`
// on `site`.
std::string AlbumPage(const AlbumSite& site, const std::string& name, const std::string& count,
                      const std::vector<std::string>& photoPaths, bool withList = true);

// The photo paths /p/<album>/1.jpg … /p/<album>/<count>.jpg.
std::vector<std::string> PhotoPaths(const std::string& album, int count);
