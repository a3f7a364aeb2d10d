#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "platform/Files.h"

// The hidden record of an album folder: which page the album came from and,
// per saved photo, where its file came from, so that a later job can tell
// which file is which. Every text is kept as the exact bytes the program
// holds (GBK, addresses as the page wrote them).

// The record's file name inside its album folder.
inline constexpr std::string_view kAlbumRecordName = ".vantoro-album.json";

struct RecordedPhoto {
  int number = 0;            // the photo's number, its file being number.jpg
  std::string address;       // where it was fetched from; empty for a file of unknown origin
  std::int64_t bytes = 0;    // its file's size
  std::string sha256;        // 64 lower-case hex digits of its bytes
  std::string lastModified;  // the host's Last-Modified text; empty when none
  // The file's stamp when it was known to hold these bytes; nothing when not
  // taken (records written before stamps were kept have none).
  std::optional<platform::FileStamp> stamp = std::nullopt;
  bool operator==(const RecordedPhoto&) const = default;
};

struct AlbumRecord {
  std::string pageAddress;            // the album page's address
  std::string albumName;              // the whole name as the page wrote it, not shortened
  std::string countText;              // the count text as the page wrote it
  std::vector<RecordedPhoto> photos;  // ordered by number, one per number
  // How many photos the page listed, where that differed from the count it
  // states and the album was saved as listed; none otherwise, and in records
  // written before the field existed.
  std::optional<int> listed = std::nullopt;
  bool operator==(const AlbumRecord&) const = default;

  // The photo recorded under `number`; null when none.
  const RecordedPhoto* Photo(int number) const;
  // Puts `photo` in number order, replacing any photo of its number.
  void Put(RecordedPhoto photo);
};

// The record as the file's text (JSON with a format name and a version).
std::string RecordText(const AlbumRecord& record);

// The record a text holds; nothing for a text that is not a whole record of
// this format and version. Example: "{}" and another program's JSON give nothing.
std::optional<AlbumRecord> ParseRecordText(std::string_view text);

// The path of the record in `albumFolder` (GBK).
std::string AlbumRecordPath(std::string_view albumFolder);

// The largest record file read; far above a record of the largest album the
// site lists.
inline constexpr std::int64_t kLongestRecord = 64 << 20;

// What the record file of a folder is.
enum class RecordState {
  kMissing,   // no file of the record's name
  kRead,      // a whole record of this format and version
  kUnusable,  // anything else there: broken, foreign, newer, too large, a link; never replaced
};

struct RecordFile {
  RecordState state = RecordState::kMissing;
  AlbumRecord record;          // when kRead
  std::int64_t writtenNs = 0;  // when kRead: the file's modification time, its last write
};

// The record file of `albumFolder` (GBK), read piece by piece: the memory of
// the read is that of the record it holds. Blocking file access.
RecordFile ReadRecordFile(std::string_view albumFolder);

// The record of `albumFolder`; nothing when it is missing or unusable.
// Blocking file access.
std::optional<AlbumRecord> ReadAlbumRecord(std::string_view albumFolder);

// What the search for an older folder of an album needs of a record.
struct RecordSummary {
  std::string pageAddress;
  std::string albumName;
  std::string countText;
  std::size_t photos = 0;  // photos listed
};

// The summary of `albumFolder`'s record, read without keeping its photos, so
// that the read's memory stays near one piece of the file whatever its size;
// nothing when the record is missing or unusable (its photos are not looked
// into: a record used further is read whole first). Blocking file access.
std::optional<RecordSummary> ReadRecordSummary(std::string_view albumFolder);

// True when `now`, a file's stamp, shows without reading the file that it
// still holds `photo`'s recorded bytes: the stamp is the recorded one, and
// the record was written (`writtenNs`) after the stamp's last change. A file
// changed within the same clock tick as the record's write can keep its
// stamp, so such a photo is read anyway.
bool StampVouches(const RecordedPhoto& photo, const platform::FileStamp& now,
                  std::int64_t writtenNs);

// Replaces the record of `albumFolder` atomically (temporary file, fsync,
// rename): the file holds the old record or the new one, whole, whenever the
// program stops. True when the new one is on disk. Blocking file access.
bool WriteAlbumRecord(std::string_view albumFolder, const AlbumRecord& record);

// Keeps an album's record up to date while photos are saved, writing it at
// most once per kIntervalMs, or once per kWaitPerWriteTime times its last
// write's time when that is longer. It has no timer: its owner asks after
// each change and arranges a later call when one is due. One thread uses it.
class RecordWriter {
public:
  static constexpr std::int64_t kIntervalMs = 250;
  // The write blocks the thread that owns the writer, and a record grows
  // with its album: waiting this many times as long as a write took keeps
  // writes to a twentieth of that thread's time on an album of any size.
  static constexpr std::int64_t kWaitPerWriteTime = 19;

  // `record` is unwritten until the first write; `nowMs` is the clock. When
  // `writable` is false (a record file there that is not this program's to
  // replace) the writer keeps the record in memory and never writes it.
  RecordWriter(std::string albumFolder, AlbumRecord record, bool writable = true,
               std::function<std::int64_t()> nowMs = SteadyMs);

  // Records a saved photo (replacing any of its number) for the next write,
  // with its file's stamp as it is now when the photo has none and the file
  // has its size: the photo has just been written.
  void Save(RecordedPhoto photo);

  // Writes the record when something is unwritten and the interval since the
  // last write has passed. Returns -1 when nothing is left unwritten, else the
  // milliseconds until the next call should write.
  std::int64_t WriteIfDue();

  // Writes at once whatever is unwritten (the last write of a job); true
  // when the file holds the record.
  bool WriteNow();

  // Takes the record it was made with for what the file holds, written just
  // now by the folder's preparation: nothing is unwritten, and the next
  // write waits one interval.
  void TakeAsWritten();

  const AlbumRecord& Record() const { return record_; }

private:
  std::string folder_;
  AlbumRecord record_;
  bool writable_;
  std::function<std::int64_t()> nowMs_;
  bool unwritten_ = true;
  std::optional<std::int64_t> lastWriteMs_;
  std::int64_t intervalMs_ = kIntervalMs;
};
