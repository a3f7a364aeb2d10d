#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/album/AlbumJournal.h"
#include "app/album/AlbumRecord.h"
#include "platform/Files.h"

// Squares an album folder with the page before a job: the record says which
// address each photo's bytes (known by their SHA-256) came from, the page
// says which address is photo N now. Photos whose address moved are renamed
// to their new numbers, photos the page no longer lists go to a subfolder,
// and only what is then missing is fetched. No photo is ever overwritten or
// deleted: a photo that cannot move stays, and its number is not fetched.

// The subfolder for photos the album no longer lists (GBK).
std::string RemovedPhotosFolderName();

// The names tried for that subfolder, in order, when one cannot be used (a
// file or a link of that name, no right to write): "不在相册中的照片",
// "不在相册中的照片 2", … (GBK).
std::vector<std::string> RemovedPhotosFolderNames();

// True for the hidden name a photo waits under between the two renames of a
// reorder. Example: ".vantoro-move-3.jpg".
bool IsMovingName(std::string_view name);

// An entry of the album folder: its name (GBK), what it is, and its SHA-256.
struct FolderFile {
  std::string name;
  platform::EntryFacts facts;
  std::string sha256;  // 64 hex digits once taken; empty when not taken or unreadable
};

// True for a file PlanReconcile places: a regular, non-empty file named as a
// photo or as a photo between two renames.
bool IsPhotoFile(const FolderFile& file);

// One rename inside the album folder; names relative to it, `to` possibly in
// the removed photos' subfolder (where the executor picks a free name in the
// first usable subfolder). The file moved is told by its inode and device.
struct PhotoMove {
  std::string from;
  std::string to;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const PhotoMove&) const = default;
};

// What a photo file of the folder holds.
struct HeldFile {
  // The photo it is: the number of its place after the moves (0 for one
  // bound for the subfolder), its address (empty when its origin is unknown).
  RecordedPhoto photo;
  int recordedNumber = 0;  // the number the old record gave it; 0 when unrecorded
};

struct ReconcilePlan {
  std::vector<std::string> clear;  // empty photo files (no photo): removed first
  std::vector<PhotoMove> moves;    // made in this order, after `clear`
  AlbumRecord record;              // the folder's photos after the moves, numbered as the page
  std::vector<int> fetch;          // numbers still to fetch, rising
  int moved = 0;                   // recorded photos renamed to another number
  int removed = 0;                 // photos moved to the subfolder
  // What each photo file holds, by its inode and device, for the record
  // after the moves, whichever of them could be made.
  std::map<std::pair<std::uint64_t, std::uint64_t>, HeldFile> held;
};

// The plan for `folder`'s files against the page's `addresses` (photo i is
// addresses[i-1]). `album` gives the page address, name and count text for
// the new record (its photos are ignored). A file is a recorded photo when
// its size and SHA-256 are the recorded ones, whatever its name; a file no
// recorded photo accounts for is trusted as before records existed: a
// non-empty N.jpg is photo N. Files without a digest are left where they are,
// and a number whose name something other than a photo holds (a link, a
// folder, a file that cannot be read) is neither a place to move to nor
// fetched.
ReconcilePlan PlanReconcile(const std::optional<AlbumRecord>& record, const AlbumRecord& album,
                            const std::vector<std::string>& addresses,
                            const std::vector<FolderFile>& files);

// The end message's and status line's words on what moved (GBK); empty when
// nothing did. Example: 3 moved, 1 removed gives "3张照片换了位置,1张已不在相册中".
std::string ReconcileSummary(int moved, int removed);

// A file left where it is although the plan moved it, and why (GBK).
struct StuckFile {
  std::string name;    // where it is
  std::string reason;  // the system's words, or what kept it
};

// The folder once a plan is carried out.
struct ReconcileOutcome {
  AlbumRecord record;      // every photo the folder now holds under its number, with digests
  std::vector<int> fetch;  // numbers still to fetch, rising
  int moved = 0;           // photos that reached another number
  int removed = 0;         // photos that reached the subfolder
  // Page numbers whose file holds something else that could not move away,
  // by the reason it could not; they are not fetched.
  std::map<std::string, std::vector<int>> unsaved;
  std::vector<std::string> links;  // names of symbolic links left alone (GBK)
  bool recordWritten = false;      // the folder's record file holds `record`
};

// Carries `plan` out in `albumFolder` (GBK): writes the journal of its
// renames, clears and renames, then writes the new record (when
// `recordWritable`) and removes the journal. `addresses` are the page's.
// Blocking file access: off the GUI thread.
ReconcileOutcome CarryOutReconcile(std::string_view albumFolder, const ReconcilePlan& plan,
                                   const std::vector<std::string>& addresses, bool recordWritable);

// Finishes the renames of an interrupted reorder's journal: each move whose
// file still goes by its `from` name is made, if its `to` is free; the rest
// were made already or are left to the next plan. Blocking file access.
void FinishJournalMoves(std::string_view albumFolder, const std::vector<JournalMove>& moves);

// The entries of `albumFolder` as PlanReconcile takes them (without digests).
// Blocking.
std::vector<FolderFile> AlbumFolderFiles(std::string_view albumFolder);

// Fills the SHA-256 of every photo file in `files`: the record's when the
// file's stamp vouches for it, else read from the file (never through a
// symbolic link). Blocking file access.
void TakeDigests(std::string_view albumFolder, const RecordFile& record,
                 std::vector<FolderFile>& files);
