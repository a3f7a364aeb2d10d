#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/MonotonicClock.h"

// The hidden record of an album folder: which page the album came from and,
// per saved photo, where its file came from, so that a later job can tell
// which file is which. Every text is kept as the exact bytes the program
// holds (GBK, addresses as the page wrote them).

// The record's file name inside its album folder.
inline constexpr std::string_view kAlbumRecordName = ".vantoro-album.json";

struct RecordedPhoto {
  int number = 0;            // the photo's number, its file being number.jpg
  std::string address;       // where it was fetched from
  std::int64_t bytes = 0;    // its file's size
  std::string sha256;        // 64 lower-case hex digits of its bytes
  std::string lastModified;  // the host's Last-Modified text; empty when none
  bool operator==(const RecordedPhoto&) const = default;
};

struct AlbumRecord {
  std::string pageAddress;            // the album page's address
  std::string albumName;              // the whole name as the page wrote it, not shortened
  std::string countText;              // the count text as the page wrote it
  std::vector<RecordedPhoto> photos;  // ordered by number, one per number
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

// The record of `albumFolder`; nothing when it is missing, unreadable or
// foreign. Blocking file access.
std::optional<AlbumRecord> ReadAlbumRecord(std::string_view albumFolder);

// Replaces the record of `albumFolder` atomically (temporary file, fsync,
// rename): the file holds the old record or the new one, whole, whenever the
// program stops. True when the new one is on disk. Blocking file access.
bool WriteAlbumRecord(std::string_view albumFolder, const AlbumRecord& record);

// Keeps an album's record up to date while photos are saved, writing it at
// most once per kIntervalMs. It has no timer: its owner asks after each
// change and arranges a later call when one is due. One thread uses it.
class RecordWriter {
public:
  static constexpr std::int64_t kIntervalMs = 250;

  // `record` is unwritten until the first write; `nowMs` is the clock.
  RecordWriter(std::string albumFolder, AlbumRecord record,
               std::function<std::int64_t()> nowMs = http::MonotonicMs);

  // Records a saved photo (replacing any of its number) for the next write.
  void Save(RecordedPhoto photo);

  // Writes the record when something is unwritten and the interval since the
  // last write has passed. Returns -1 when nothing is left unwritten, else the
  // milliseconds until the next call should write.
  std::int64_t WriteIfDue();

  // Writes at once whatever is unwritten (the last write of a job); true
  // when the file holds the record.
  bool WriteNow();

  const AlbumRecord& Record() const { return record_; }

private:
  std::string folder_;
  AlbumRecord record_;
  std::function<std::int64_t()> nowMs_;
  bool unwritten_ = true;
  std::optional<std::int64_t> lastWriteMs_;
};
