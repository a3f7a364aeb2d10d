#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hidden journal of an album folder: what a change of several steps is
// about to do, written whole before its first step and removed after its
// last, so that the next job in the folder can finish the change whatever
// moment the program was stopped at.

// The journal's file name inside its album folder, beside the record.
inline constexpr std::string_view kAlbumJournalName = ".vantoro-journal.json";

// One rename of a reorder: the file named `from` becomes `to` (names in the
// album folder). The file is told from any other that later comes by its
// name by its inode and device, which a rename keeps.
struct JournalMove {
  std::string from;
  std::string to;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const JournalMove&) const = default;
};

struct AlbumJournal {
  enum class Kind { kReorder, kTakeover };
  Kind kind = Kind::kReorder;
  std::vector<JournalMove> moves;  // kReorder: the renames, in the order they are made
  std::string olderFolder;         // kTakeover: the folder (GBK) photos are taken from
  bool operator==(const AlbumJournal&) const = default;
};

// Writes `journal` into `albumFolder` (GBK) atomically; true when it is on
// disk. Blocking file access.
bool WriteAlbumJournal(std::string_view albumFolder, const AlbumJournal& journal);

// The journal of `albumFolder`; nothing when there is none or it is not one
// this program wrote. Blocking file access.
std::optional<AlbumJournal> ReadAlbumJournal(std::string_view albumFolder);

// Removes the journal of `albumFolder`, once its change is whole on disk.
void RemoveAlbumJournal(std::string_view albumFolder);
