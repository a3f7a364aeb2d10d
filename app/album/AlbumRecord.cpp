/*
 * Turns an album's record into JSON text and back, and spaces out how often a changing record is
 * written to its folder. Text and files are read through the same strict reader, which accepts a
 * document whole or refuses it, so what RecordText writes has to stay within what ReadDocument and
 * ReadPhoto allow. The photos are kept in rising order of number, which the lookup, the insertion
 * and the reader rely on. A RecordWriter collects saved photos in memory, and its callers ask it
 * to write when a write is due or at once.
 */
#include "app/album/AlbumRecord.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/album/AlbumFolder.h"
#include "app/album/JsonText.h"
#include "platform/FileRead.h"
#include "platform/Files.h"

namespace {

using json_text::AppendText;
using json_text::kLongestName;
using json_text::kLongestText;
using json_text::Reader;
using json_text::Source;

constexpr std::string_view kFormat = "vantoro-album";
constexpr std::int64_t kVersion = 1;
// Upper-case digits are refused as well, because digests are compared elsewhere as plain text and
// one digest must have one spelling.
bool IsDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

constexpr std::int64_t kMostSigned = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeastSigned = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kMostUnsigned = std::numeric_limits<std::uint64_t>::max();

// One photo of the record; false for an entry this program never writes
// (a number below 1, a digest that is none, a stamp in part).
bool ReadPhoto(Reader& reader, RecordedPhoto& photo) {
  int number = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  enum Seen : unsigned {
    kNumber = 1,
    kAddress = 2,
    kBytes = 4,
    kDigest = 8,
    kLastModified = 16,
    kModified = 32,
    kChanged = 64,
    kInode = 128,
    kDevice = 256,
  };
  // A field's bit is set even when its value could not be read; that failure ends up in `read`, so
  // both have to be checked afterwards.
  unsigned seen = 0;
  const auto mark = [&seen](unsigned bit, bool read) {
    seen |= bit;
    return read;
  };
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "number") return mark(kNumber, reader.Whole(number, 1, 1000000000));
    if (name == "address") {
      photo.address.clear();
      return mark(kAddress, reader.Text(&photo.address, kLongestText));
    }
    if (name == "bytes") return mark(kBytes, reader.Whole(photo.bytes, {0}, kMostSigned));
    if (name == "sha256") {
      photo.sha256.clear();
      return mark(kDigest, reader.Text(&photo.sha256, 64));
    }
    if (name == "lastModified") {
      photo.lastModified.clear();
      return mark(kLastModified, reader.Text(&photo.lastModified, kLongestText));
    }
    if (name == "mtime") return mark(kModified, reader.Whole(modified, kLeastSigned, kMostSigned));
    if (name == "ctime") return mark(kChanged, reader.Whole(changed, kLeastSigned, kMostSigned));
    if (name == "inode") return mark(kInode, reader.Whole(inode, {0}, kMostUnsigned));
    if (name == "device") return mark(kDevice, reader.Whole(device, {0}, kMostUnsigned));
    // A name not known here is passed over and sets no bit, so an extra field does not by itself
    // make the entry unusable.
    return reader.Skip(2);
  });
  constexpr unsigned kRequired = kNumber | kAddress | kBytes | kDigest | kLastModified;
  // The four stamp fields count only together. With just "mtime" and "ctime" the stamp bits are 32
  // + 64 = 96, neither the full 480 nor 0, and the entry is refused; with none of them the photo
  // is valid but has no stamp.
  constexpr unsigned kStamp = kModified | kChanged | kInode | kDevice;
  if (!read || (seen & kRequired) != kRequired || !IsDigest(photo.sha256)) return false;
  if ((seen & kStamp) == kStamp) {
    // The stamp's size is not a field of its own in the text: it is filled from "bytes", which the
    // required fields have already guaranteed.
    photo.stamp = platform::FileStamp{photo.bytes, modified, changed, inode, device};
  } else if ((seen & kStamp) != 0) {
    return false;
  }
  photo.number = number;
  return true;
}

// Reads a whole record document; with `photoCount` set, the photos are only
// counted, not kept.
bool ReadDocument(Source& source, AlbumRecord& record, std::size_t* photoCount) {
  Reader reader(source);
  enum Seen : unsigned { kFormatSeen = 1, kVersionSeen = 2, kPage = 4, kName = 8, kCount = 16 };
  constexpr unsigned kPhotos = 32;
  constexpr unsigned kAll = kFormatSeen | kVersionSeen | kPage | kName | kCount | kPhotos;
  unsigned seen = 0;
  const auto mark = [&seen](unsigned bit, bool read) {
    seen |= bit;
    return read;
  };
  const bool read = reader.Object([&](const std::string& name) {
    if (name == "format") {
      std::string format;
      // Another format is told at once, before the rest is read.
      return mark(kFormatSeen, reader.Text(&format, kLongestName) && format == kFormat);
    }
    if (name == "version") {
      std::int64_t version = 0;
      return mark(kVersionSeen,
                  reader.Whole(version, kLeastSigned, kMostSigned) && version == kVersion);
    }
    if (name == "page") {
      record.pageAddress.clear();
      return mark(kPage, reader.Text(&record.pageAddress, kLongestText));
    }
    if (name == "name") {
      record.albumName.clear();
      return mark(kName, reader.Text(&record.albumName, kLongestText));
    }
    if (name == "count") {
      record.countText.clear();
      return mark(kCount, reader.Text(&record.countText, kLongestText));
    }
    // Optional, so it has no bit in kAll. The value goes through a local so that `listed` stays
    // unset unless a number was really read.
    if (name == "listed") {
      int listed = 0;
      if (!reader.Whole(listed, 0, 1000000000)) return false;
      record.listed = listed;
      return true;
    }
    if (name == "photos") {
      seen |= kPhotos;
      record.photos.clear();
      // Counting skips over each entry without checking its fields or the order of numbers, so a
      // count can come from a document that a full read would refuse.
      if (photoCount != nullptr) {
        *photoCount = 0;
        return reader.Array([&] {
          ++*photoCount;
          return reader.Skip(1);
        });
      }
      // Photo() and Put() search this list by halves, so the strict rise is a condition for them
      // to work. Numbers 3, 5, 5 fail at the second 5, and the whole document with it.
      return reader.Array([&] {
        RecordedPhoto photo;
        // Numbers are written rising and once each; anything else was not written here.
        if (!ReadPhoto(reader, photo) ||
            (!record.photos.empty() && record.photos.back().number >= photo.number)) {
          return false;
        }
        record.photos.push_back(std::move(photo));
        return true;
      });
    }
    return reader.Skip(1);
  });
  // A document that ends early, lacks a required field or has something after its closing brace is
  // refused, even if its photos were read.
  return read && seen == kAll && reader.AtEnd();
}

// Begins with a comma, so it cannot write the first field of an object; `name` goes in unescaped
// and must need no escaping.
void AppendNumber(std::string& out, std::string_view name, auto number) {
  out.append(", \"").append(name).append("\": ").append(std::to_string(number));
}

}  // namespace

// The pointer leads into `photos`, so a later Put() may leave it dangling. Callers may pass 0 for
// a file without a photo number: records that were read hold no number below 1, so that finds
// nothing.
const RecordedPhoto* AlbumRecord::Photo(int number) const {
  const auto found = std::lower_bound(
      photos.begin(), photos.end(), number,
      [](const RecordedPhoto& photo, int wanted) { return photo.number < wanted; });
  return found != photos.end() && found->number == number ? &*found : nullptr;
}

// Photos may come in any order: each goes in at its sorted place, and one with a number already
// present replaces the old entry.
void AlbumRecord::Put(RecordedPhoto photo) {
  const auto found = std::lower_bound(
      photos.begin(), photos.end(), photo.number,
      [](const RecordedPhoto& existing, int wanted) { return existing.number < wanted; });
  if (found != photos.end() && found->number == photo.number) {
    *found = std::move(photo);
  } else {
    photos.insert(found, std::move(photo));
  }
}

std::string RecordText(const AlbumRecord& record) {
  std::string out;
  // Only an estimate to spare reallocations: 10 photos reserve 256 + 2800 = 3056 bytes, and longer
  // text still fits.
  out.reserve(256 + record.photos.size() * 280);
  out.append("{\n  \"format\": ");
  AppendText(out, kFormat);
  out.append(",\n  \"version\": ").append(std::to_string(kVersion));
  out.append(",\n  \"page\": ");
  AppendText(out, record.pageAddress);
  out.append(",\n  \"name\": ");
  AppendText(out, record.albumName);
  out.append(",\n  \"count\": ");
  AppendText(out, record.countText);
  if (record.listed) out.append(",\n  \"listed\": ").append(std::to_string(*record.listed));
  out.append(",\n  \"photos\": [");
  bool first = true;
  for (const RecordedPhoto& photo : record.photos) {
    out.append(first ? "\n" : ",\n");
    first = false;
    out.append("    {\"number\": ").append(std::to_string(photo.number));
    out.append(", \"address\": ");
    AppendText(out, photo.address);
    AppendNumber(out, "bytes", photo.bytes);
    out.append(", \"sha256\": ");
    AppendText(out, photo.sha256);
    out.append(", \"lastModified\": ");
    AppendText(out, photo.lastModified);
    if (photo.stamp) {
      AppendNumber(out, "mtime", photo.stamp->modifiedNs);
      AppendNumber(out, "ctime", photo.stamp->changedNs);
      AppendNumber(out, "inode", photo.stamp->inode);
      AppendNumber(out, "device", photo.stamp->device);
    }
    out.append("}");
  }
  // Without photos the bracket closes on the same line, giving "photos": [].
  out.append(first ? "]\n}\n" : "\n  ]\n}\n");
  return out;
}

std::optional<AlbumRecord> ParseRecordText(std::string_view text) {
  Source source(text);
  AlbumRecord record;
  if (!ReadDocument(source, record, nullptr)) return std::nullopt;
  return record;
}

std::string AlbumRecordPath(std::string_view albumFolder) {
  std::string path(albumFolder);
  path.append(platform::kPathSeparatorText).append(kAlbumRecordName);
  return path;
}

RecordFile ReadRecordFile(std::string_view albumFolder) {
  RecordFile file;
  platform::FileReader reader(AlbumRecordPath(albumFolder));
  if (reader.OpenError() == ENOENT) return file;
  // Set before the checks, so that each early return below reports a record that exists but cannot
  // be used, unlike the missing file above.
  file.state = RecordState::kUnusable;
  if (reader.OpenError() != 0 || reader.Facts().stamp.bytes > kLongestRecord) return file;
  Source source(reader);
  // Failed() is asked even after a successful parse, so a read error is not taken for a good
  // record. The half-filled record is emptied, so no caller sees part of it.
  if (!ReadDocument(source, file.record, nullptr) || reader.Failed()) {
    file.record = {};
    return file;
  }
  file.state = RecordState::kRead;
  // StampVouches() later measures the photos' change times against this moment.
  file.writtenNs = reader.Facts().stamp.modifiedNs;
  return file;
}

// A missing record and an unusable one look the same here; callers that must tell them apart use
// ReadRecordFile().
std::optional<AlbumRecord> ReadAlbumRecord(std::string_view albumFolder) {
  RecordFile file = ReadRecordFile(albumFolder);
  if (file.state != RecordState::kRead) return std::nullopt;
  return std::move(file.record);
}

std::optional<RecordSummary> ReadRecordSummary(std::string_view albumFolder) {
  platform::FileReader reader(AlbumRecordPath(albumFolder));
  if (reader.OpenError() != 0 || reader.Facts().stamp.bytes > kLongestRecord) return std::nullopt;
  Source source(reader);
  AlbumRecord record;
  RecordSummary summary;
  if (!ReadDocument(source, record, &summary.photos) || reader.Failed()) return std::nullopt;
  summary.pageAddress = std::move(record.pageAddress);
  summary.albumName = std::move(record.albumName);
  summary.countText = std::move(record.countText);
  return summary;
}

// Decides whether a recorded digest may stand without reading the photo again. The comparison with
// `writtenNs` is strict because a file changed in the same clock tick as the record's write may
// have changed after it was recorded: a change at 500 against a record written at 500 fails, one
// at 499 passes.
bool StampVouches(const RecordedPhoto& photo, const platform::FileStamp& now,
                  std::int64_t writtenNs) {
  return photo.stamp && *photo.stamp == now && now.bytes == photo.bytes &&
         now.changedNs < writtenNs;
}

bool WriteAlbumRecord(std::string_view albumFolder, const AlbumRecord& record) {
  const std::string text = RecordText(record);
  return platform::WriteFileAtomically(
      AlbumRecordPath(albumFolder),
      std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

RecordWriter::RecordWriter(std::string albumFolder, AlbumRecord record, bool writable,
                           std::function<std::int64_t()> nowMs)
    : folder_(std::move(albumFolder)),
      record_(std::move(record)),
      writable_(writable),
      nowMs_(std::move(nowMs)) {}

// Only changes the record in memory; WriteIfDue() or WriteNow() puts it on disk. A stamp is taken
// from the file only when its size matches the photo's; otherwise the photo stays without one, and
// its digest is computed afresh next time.
void RecordWriter::Save(RecordedPhoto photo) {
  if (!photo.stamp) {
    const platform::EntryFacts facts = platform::LookAt(PhotoFile(folder_, photo.number));
    if (facts.kind == platform::EntryKind::kFile && facts.stamp.bytes == photo.bytes) {
      photo.stamp = facts.stamp;
    }
  }
  record_.Put(std::move(photo));
  unwritten_ = true;
}

// Returns -1 when nothing is left to write, else the milliseconds to wait before asking again.
// With an interval of 1000 and the last write 300 ms ago it gives 700. Before any write there is
// nothing to wait for, so the first one is made at once.
std::int64_t RecordWriter::WriteIfDue() {
  if (!unwritten_) return -1;
  if (lastWriteMs_) {
    const std::int64_t waited = nowMs_() - *lastWriteMs_;
    if (waited < intervalMs_) return intervalMs_ - waited;
  }
  // A failed write is tried again one interval later, not at every photo.
  return WriteNow() ? -1 : intervalMs_;
}

// Drops the pending mark without writing and starts the interval now, so the next photo saved
// waits its full turn.
void RecordWriter::TakeAsWritten() {
  unwritten_ = false;
  lastWriteMs_ = nowMs_();
}

// Ignores the interval. After a failure the photos stay marked as unwritten, so a later call tries
// again.
bool RecordWriter::WriteNow() {
  if (!unwritten_) return true;
  if (!writable_) return false;
  const std::int64_t startMs = nowMs_();
  unwritten_ = !WriteAlbumRecord(folder_, record_);
  lastWriteMs_ = nowMs_();
  // The wait grows with the time the write took, failed or not, so a slow disk is not kept busy
  // with records: a write of 40 ms asks for 40 times kWaitPerWriteTime, but never less than
  // kIntervalMs.
  intervalMs_ = std::max(kIntervalMs, kWaitPerWriteTime * (*lastWriteMs_ - startMs));
  return !unwritten_;
}
