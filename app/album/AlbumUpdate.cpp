/*
 * Brings an album folder into line with its page before anything is fetched, and reports what was
 * done and what is still to fetch. Prepare settles a leftover journal first, then chooses one of
 * three ways: by file names when the record is unusable, by takeover when the folder is new and an
 * older one exists, and otherwise by reconciling files, record and page. Each way fills the same
 * AlbumUpdate, and AddNotes turns its obstacles into message lines.
 */
#include "app/album/AlbumUpdate.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <optional>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumJournal.h"
#include "app/album/AlbumReconcile.h"
#include "app/album/AlbumTakeover.h"
#include "platform/FolderEntries.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

// Numbers named in one line of the end message before the rest are counted.
constexpr std::size_t kNumbersNamed = 10;

// The closing figure is the length of the whole list, not of the part left out: 12 numbers give
// the first ten and then "等12张", while exactly ten get no ending.
std::string NumberList(const std::vector<int>& numbers) {
  std::string list;
  for (std::size_t i = 0; i < numbers.size() && i < kNumbersNamed; ++i) {
    if (i > 0) list += "、"_gbk;
    list += std::to_string(numbers[i]);
  }
  if (numbers.size() > kNumbersNamed) {
    list += JoinTexts("等"_gbk, std::to_string(numbers.size()), "张"_gbk);
  }
  return list;
}

// Each reason gets a line of its own. The numbers are sorted once all are in, since lists of
// different reasons can interleave: {2, 9} and {5} become 2, 5, 9.
void AddNotes(AlbumUpdate& update, const std::map<std::string, std::vector<int>>& unsaved,
              const std::vector<std::string>& links) {
  for (const auto& [reason, numbers] : unsaved) {
    update.notes.push_back(JoinTexts("照片"_gbk, NumberList(numbers), "未下载:"_gbk, reason));
    update.unsaved.insert(update.unsaved.end(), numbers.begin(), numbers.end());
  }
  std::sort(update.unsaved.begin(), update.unsaved.end());
  if (!links.empty()) {
    std::string line = "符号链接未处理:"_gbk;
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (i > 0) line += "、"_gbk;
      line += links[i];
    }
    update.notes.push_back(std::move(line));
  }
}

// A folder whose record is not this program's to change: a non-empty N.jpg
// is photo N, as before records; nothing is moved, read or recorded.
void PrepareByNames(std::string_view albumFolder, const AlbumRecord& album, int count,
                    AlbumUpdate& update) {
  update.recordWritable = false;
  update.record = album;
  // Only the album's naming fields are kept; its photos say nothing about this folder.
  update.record.photos.clear();
  std::map<std::string, std::vector<int>> unsaved;
  for (int number = 1; number <= count; ++number) {
    const std::string file = PhotoFile(albumFolder, number);
    const platform::EntryFacts facts = platform::LookAt(file);
    // A non-empty regular file matches neither branch: it is not fetched again and stands as the
    // photo.
    if (facts.kind == platform::EntryKind::kMissing || platform::RemoveEmptyFile(file)) {
      update.fetch.push_back(number);
    } else if (facts.kind == platform::EntryKind::kLink) {
      unsaved["原有的文件是符号链接"_gbk].push_back(number);
    }
  }
  update.notes.push_back(
      JoinTexts("相册记录"_gbk, kAlbumRecordName, "无法使用,已原样保留,照片按文件名处理"_gbk));
  AddNotes(update, unsaved, {});
}

bool HoldsPhotos(const std::vector<FolderFile>& files) {
  return std::any_of(files.begin(), files.end(), IsPhotoFile);
}

void TakeOverFrom(const std::string& olderFolder, std::string_view albumFolder,
                  const AlbumRecord& album, const std::vector<std::string>& addresses,
                  AlbumUpdate& update) {
  const RecordFile older = ReadRecordFile(olderFolder);
  TakeoverOutcome taken =
      CarryOutTakeover(olderFolder, older, albumFolder, PlanTakeover(older.record, addresses),
                       album, static_cast<int>(addresses.size()));
  update.record = std::move(taken.record);
  update.fetch = std::move(taken.fetch);
  // Even 0 matters here: a value other than -1 makes AlbumUpdateStatus speak of a takeover.
  update.taken = taken.taken;
  update.recordWritten = taken.recordWritten;
  AddNotes(update, taken.unsaved, taken.links);
}

void Prepare(std::string_view albumRoot, std::string_view albumFolder, const AlbumRecord& album,
             const std::vector<std::string>& addresses, AlbumUpdate& update) {
  const int count = static_cast<int>(addresses.size());
  const RecordFile record = ReadRecordFile(albumFolder);
  // What a stopped job left half done is finished before anything else.
  if (const std::optional<AlbumJournal> journal = ReadAlbumJournal(albumFolder)) {
    // Resumed only while the journal's older folder still passes as this album's; otherwise the
    // journal is dropped below and the folder is handled by what it holds.
    if (journal->kind == AlbumJournal::Kind::kTakeover && record.state != RecordState::kUnusable &&
        IsOlderAlbumFolder(journal->olderFolder, album)) {
      TakeOverFrom(journal->olderFolder, albumFolder, album, addresses, update);
      // The journal is not removed here, because CarryOutTakeover writes its own and removes it
      // after the record.
      return;
    }
    if (journal->kind == AlbumJournal::Kind::kReorder) {
      // The moves come before the journal's removal, so a stop in between leaves it for the next
      // job, and before the folder is listed, so the listing shows the files under their final
      // names.
      FinishJournalMoves(albumFolder, journal->moves);
    }
    RemoveAlbumJournal(albumFolder);
  }
  // Tested after the journal, so half-done moves are finished even when the record cannot be used.
  if (record.state == RecordState::kUnusable) {
    PrepareByNames(albumFolder, album, count, update);
    return;
  }
  std::vector<FolderFile> files = AlbumFolderFiles(albumFolder);
  // A folder that a job made and left before its first photo is new too.
  if (record.record.photos.empty() && !HoldsPhotos(files)) {
    if (const std::optional<std::string> older =
            FindOlderAlbumFolder(albumRoot, albumFolder, album)) {
      TakeOverFrom(*older, albumFolder, album, addresses, update);
      return;
    }
  }
  TakeDigests(albumFolder, record, files);
  std::optional<AlbumRecord> recorded;
  // kUnusable has returned above, so an empty `recorded` means there is no record file, which
  // differs from a record that lists no photos.
  if (record.state == RecordState::kRead) recorded = record.record;
  const ReconcilePlan plan = PlanReconcile(recorded, album, addresses, files);
  ReconcileOutcome outcome = CarryOutReconcile(albumFolder, plan, addresses, true);
  update.record = std::move(outcome.record);
  update.fetch = std::move(outcome.fetch);
  update.moved = outcome.moved;
  update.removed = outcome.removed;
  update.recordWritten = outcome.recordWritten;
  AddNotes(update, outcome.unsaved, outcome.links);
}

}  // namespace

AlbumUpdate PrepareAlbumUpdate(std::string_view albumRoot, std::string_view albumFolder,
                               const AlbumRecord& album,
                               const std::vector<std::string>& addresses) noexcept {
  AlbumUpdate update;
  // The work runs on a worker thread, where anything thrown would end the
  // program: it ends the job with its cause instead. A journal written
  // before it lets the next job finish what was begun.
  try {
    Prepare(albumRoot, albumFolder, album, addresses, update);
  } catch (const std::bad_alloc&) {
    // Drops whatever Prepare had filled in, so a failed update never carries a partial fetch list.
    // This handler must precede the one for std::exception, from which std::bad_alloc derives.
    update = {};
    update.problem = "内存不足"_gbk;
  } catch (const std::exception& error) {
    update = {};
    update.problem = platform::Utf8ToGbk(error.what());
  } catch (...) {
    update = {};
    update.problem = "准备相册目录时出错"_gbk;
  }
  return update;
}

std::string AlbumUpdateStatus(const AlbumUpdate& update) {
  // A takeover that found nothing usable still counts: 0 taken and 32 to fetch gives
  // "已有0张,新照片32张".
  if (update.taken >= 0) {
    return TakeoverStatus(update.taken, static_cast<int>(update.fetch.size()));
  }
  return ReconcileSummary(update.moved, update.removed);
}
