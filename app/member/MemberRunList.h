#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How far one album of a member run has come.
enum class RunAlbumState {
  Waiting,         // not yet read, or read and not finished
  Saved,           // every photo its page lists is on disk
  AwaitingAnswer,  // at its end its page lists another number than it states: the person decides
  Failed,          // read or saved only in part; a later run tries it again
  NotAnAlbum,      // its page holds no album
  Declined,        // the person chose not to save the photos its page lists
};

// One album page of a run, by its address (ASCII, as the engine resolved it).
struct RunAlbum {
  std::string address;
  RunAlbumState state = RunAlbumState::Waiting;
};

// Every album of one member page that the person chose to save, in page
// order, and how far each has come: what a run needs to go on after a stop,
// a close or a crash.
struct MemberRunList {
  std::string pageAddress;  // the member page the links came from
  bool autoScroll = false;  // album pages are scrolled to their end before the check
  std::vector<RunAlbum> albums;

  // The albums a run that goes on still has to read: those neither saved,
  // found to hold no album, nor let go by the person.
  [[nodiscard]] std::vector<std::string> AlbumsToGoOn() const;
};

// The list as the run file holds it: a first line naming the format, then
// one line for the page, one when album pages are scrolled, and one per
// album, fields split by tabs.
// Example: "vantoro-member-run
// 1\npage\thttp://h/7/albums\nscroll\nalbum\tsaved\thttp://h/7/album/1\n".
std::string MemberRunText(const MemberRunList& list);

// The list a run file's text holds; nothing when the text is not a run file
// of this format, names no page, or has a line this program cannot read.
std::optional<MemberRunList> ParseMemberRunText(std::string_view text);

// The run file in the user's data folder (XDG data home) that keeps the
// current run; GBK.
std::string MemberRunPath();

// The run that `MemberRunPath()` keeps; nothing when there is none or it
// cannot be read.
std::optional<MemberRunList> ReadMemberRun();

// Keeps the list as the current run, replacing the file whole (a reader
// sees the old list or the new one, never a part); true when it is on disk.
bool WriteMemberRun(const MemberRunList& list);

// Forgets the current run; true when no run file is left.
bool ForgetMemberRun();
