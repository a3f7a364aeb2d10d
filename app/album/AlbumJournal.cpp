/*
 * Stores an album's pending change as a small JSON object and reads it back strictly. Writing
 * builds the whole text in memory and hands it over for one atomic write. Reading collects the
 * members in whatever order they come and judges them only after the object has ended. A journal
 * that fails a check is reported like an absent one, so a caller never gets a half-read change.
 */
#include "app/album/AlbumJournal.h"

#include <limits>

#include "app/album/AlbumFolder.h"
#include "app/album/JsonText.h"
#include "platform/FileRead.h"
#include "platform/Files.h"
#include "platform/FolderEntries.h"

namespace {

constexpr std::string_view kFormat = "vantoro-journal";
// Reading accepts exactly this number, so after a change of it, journals already on disk count as
// absent.
constexpr std::int64_t kVersion = 1;
constexpr std::string_view kReorder = "reorder";
constexpr std::string_view kTakeover = "takeover";
// Far above the journal of the largest album's reorder.
constexpr std::int64_t kLongestJournal = 256 << 20;

// Writes only the member that belongs to the kind: "moves" for a reorder, "older" for a takeover.
// A move reads {"from": "3.jpg", "to": "4.jpg", "inode": 71, "device": 2}. The names must match
// those ReadAlbumJournal and ReadMove look for.
std::string JournalText(const AlbumJournal& journal) {
  std::string out = "{\"format\": ";
  json_text::AppendText(out, kFormat);
  out.append(", \"version\": ").append(std::to_string(kVersion)).append(", \"kind\": ");
  const bool reorder = journal.kind == AlbumJournal::Kind::kReorder;
  json_text::AppendText(out, reorder ? kReorder : kTakeover);
  if (reorder) {
    out.append(", \"moves\": [");
    bool first = true;
    for (const JournalMove& move : journal.moves) {
      // The comma goes before each move but the first, so none trails the last one, which JSON
      // forbids.
      out.append(first ? "\n" : ",\n");
      first = false;
      out.append("  {\"from\": ");
      json_text::AppendText(out, move.from);
      out.append(", \"to\": ");
      json_text::AppendText(out, move.to);
      out.append(", \"inode\": ").append(std::to_string(move.inode));
      out.append(", \"device\": ").append(std::to_string(move.device)).append("}");
    }
    out.append("]");
  } else {
    out.append(", \"older\": ");
    json_text::AppendText(out, journal.olderFolder);
  }
  out.append("}\n");
  return out;
}

// Reads one move and insists on all four members, since a default inode or device of 0 would pass
// for a real one.
bool ReadMove(json_text::Reader& reader, JournalMove& move) {
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  unsigned seen = 0;
  // Notes that a member was present and passes the reader's answer through. Each member has its
  // own bit, so a repeated name cannot stand in for a missing one.
  const auto mark = [&seen](unsigned bit, bool read) {
    seen |= bit;
    return read;
  };
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "from") return mark(1, reader.Text(&move.from, json_text::kLongestText));
    if (name == "to") return mark(2, reader.Text(&move.to, json_text::kLongestText));
    if (name == "inode") return mark(4, reader.Whole(move.inode, {0}, kMost));
    if (name == "device") return mark(8, reader.Whole(move.device, {0}, kMost));
    return reader.Skip(2);
  });
  // 15 is 1 + 2 + 4 + 8, all four members; without "device", for example, seen is 7 and the move
  // is refused.
  return read && seen == 15;
}

}  // namespace

bool WriteAlbumJournal(std::string_view albumFolder, const AlbumJournal& journal) {
  const std::string text = JournalText(journal);
  return platform::WriteFileAtomically(
      InFolder(albumFolder, kAlbumJournalName),
      std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

std::optional<AlbumJournal> ReadAlbumJournal(std::string_view albumFolder) {
  platform::FileReader file(InFolder(albumFolder, kAlbumJournalName));
  // The size is checked before parsing, so an oversized file is turned away without being read
  // into memory.
  if (file.OpenError() != 0 || file.Facts().stamp.bytes > kLongestJournal) return std::nullopt;
  json_text::Source source(file);
  json_text::Reader reader(source);
  AlbumJournal journal;
  std::string format;
  std::string kind;
  std::int64_t version = 0;
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "format") return reader.Text(&format, json_text::kLongestName);
    if (name == "version") {
      return reader.Whole(version, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
    }
    if (name == "kind") return reader.Text(&kind, json_text::kLongestName);
    if (name == "older") return reader.Text(&journal.olderFolder, json_text::kLongestText);
    if (name == "moves") {
      return reader.Array([&] {
        JournalMove move;
        // One bad move fails the whole journal; carrying out only part of a reorder's list could
        // leave the names mixed up.
        if (!ReadMove(reader, move)) return false;
        journal.moves.push_back(std::move(move));
        return true;
      });
    }
    // Names not known here are skipped rather than refused.
    return reader.Skip(1);
  });
  // Besides a well-formed object, nothing may follow it and the file must have been read without
  // error. A missing "format", "kind" or "version" keeps its empty or zero start value and fails
  // here.
  if (!read || !reader.AtEnd() || file.Failed() || format != kFormat || version != kVersion ||
      (kind != kReorder && kind != kTakeover)) {
    return std::nullopt;
  }
  journal.kind = kind == kReorder ? AlbumJournal::Kind::kReorder : AlbumJournal::Kind::kTakeover;
  // A takeover needs the folder it takes from, whereas a reorder with no moves is accepted.
  if (journal.kind == AlbumJournal::Kind::kTakeover && journal.olderFolder.empty()) {
    return std::nullopt;
  }
  return journal;
}

void RemoveAlbumJournal(std::string_view albumFolder) {
  platform::RemoveEntry(InFolder(albumFolder, kAlbumJournalName));
}
