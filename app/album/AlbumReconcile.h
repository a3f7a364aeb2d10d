#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/album/AlbumRecord.h"

// Squares an album folder with the page before a job: the record says which
// address each N.jpg came from, the page says which address is photo N now.
// Photos whose address moved are renamed to their new numbers, photos the
// page no longer lists go to a subfolder, and only what is then missing is
// fetched. No photo is ever overwritten or deleted.

// The subfolder for photos the album no longer lists (GBK).
std::string RemovedPhotosFolderName();

// A file in the album folder: its name (GBK) and size in bytes.
struct FolderFile {
  std::string name;
  std::int64_t bytes = 0;
};

// One rename inside the album folder; names relative to it, `to` possibly in
// the removed photos' subfolder (where the executor picks a free name).
struct PhotoMove {
  std::string from;
  std::string to;
  bool operator==(const PhotoMove&) const = default;
};

struct ReconcilePlan {
  std::vector<std::string>
      clear;                     // empty photo files in the way of a move: no photo, removed first
  std::vector<PhotoMove> moves;  // made in this order, after `clear`
  AlbumRecord record;            // the folder's photos after the moves, numbered as the page
  std::vector<int> unhashed;     // numbers in `record` whose digest is still to be taken
  std::vector<int> fetch;        // numbers still to fetch, rising
  int moved = 0;                 // recorded photos renamed to another number
  int removed = 0;               // photos moved to the subfolder
};

// The plan for `folder`'s files against the page's `addresses` (photo i is
// addresses[i-1]). `album` gives the page address, name and count text for
// the new record (its photos are ignored). Without a record, or with a
// foreign one, the folder is trusted as before records existed: a non-empty
// N.jpg is photo N. A recorded file whose size changed is trusted likewise.
ReconcilePlan PlanReconcile(const std::optional<AlbumRecord>& record, const AlbumRecord& album,
                            const std::vector<std::string>& addresses,
                            const std::vector<FolderFile>& files);

// The end message's and status line's words on what moved (GBK); empty when
// nothing did. Example: 3 moved, 1 removed gives "3张照片换了位置,1张已不在相册中".
std::string ReconcileSummary(int moved, int removed);

// The folder once a plan is carried out.
struct ReconcileOutcome {
  AlbumRecord record;      // every photo the folder now holds under its number, with digests
  std::vector<int> fetch;  // numbers still to fetch, rising
};

// Carries `plan` out in `albumFolder` (GBK) and writes the new record. A
// move that fails leaves its photo where it was or in the subfolder, and
// its number to fetch. Blocking file access: off the GUI thread.
ReconcileOutcome CarryOutReconcile(std::string_view albumFolder, const ReconcilePlan& plan);

// The files of `albumFolder` as PlanReconcile takes them. Blocking.
std::vector<FolderFile> AlbumFolderFiles(std::string_view albumFolder);
