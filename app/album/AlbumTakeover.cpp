/*
 * Fills a new album folder with photos that another folder of the same album holds, so that only
 * the rest need fetching. The search compares record summaries, the plan pairs page addresses with
 * recorded photos, and carrying it out takes the files, writes the new record and lists what is
 * left to fetch. Until that record is written, the journal is what tells the next job to resume.
 * Resuming repeats the whole takeover, and photos already in place are recognised by size and
 * digest.
 */
#include "app/album/AlbumTakeover.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/album/AlbumFolder.h"
#include "app/album/AlbumJournal.h"
#include "app/album/SideBySide.h"
#include "platform/FileCopy.h"
#include "platform/Files.h"
#include "platform/FolderEntries.h"
#include "platform/GbkLiteral.h"
#include "platform/Sha256.h"

namespace {

// How one item went.
enum class Taken { kNo, kYes, kSourceIsLink };

// Takes one photo over into `target`, or finds it there from an interrupted
// job; `stamp` gets the target's stamp.
Taken TakeOver(std::string_view olderFolder, const RecordFile& older, const std::string& target,
               const TakeoverItem& item, platform::FileStamp& stamp) {
  // The older record vouches for the bytes only if they are still the ones
  // it recorded; a file changed since is fetched afresh.
  const auto takeOver = [&] {
    // A lambda because it can run twice: at first, and again once an empty file has been cleared
    // from the target.
    return platform::TakeOverFile(
        PhotoFile(olderFolder, item.from), target,
        [&](const platform::FileStamp& source, const std::function<std::string()>& digest) {
          // The cheap test goes first. When the stamp does not vouch, sizes are compared before
          // digest() is called, so a file of 900 bytes recorded as 1000 is turned down without
          // asking for its SHA-256.
          return StampVouches(item.photo, source, older.writtenNs) ||
                 (source.bytes == item.photo.bytes && digest() == item.photo.sha256);
        });
  };
  platform::TakeOverResult result = takeOver();
  if (result.targetTaken) {
    // Taken by an interrupted job's photo, or by an empty file, which is no photo.
    const platform::EntryFacts there = platform::LookAt(target);
    if (there.kind != platform::EntryKind::kFile) return Taken::kNo;
    if (there.stamp.bytes == 0) {
      if (!platform::RemoveEmptyFile(target)) return Taken::kNo;
      result = takeOver();
    } else if (there.stamp.bytes == item.photo.bytes &&
               platform::Sha256OfFile(target) == item.photo.sha256) {
      // This stamp was taken before the digest was computed, so a change to the file in between
      // leaves a stamp that no longer matches it.
      stamp = there.stamp;
      return Taken::kYes;
    }
  }
  if (result.sourceIsLink) return Taken::kSourceIsLink;
  if (result.way == platform::TakeOverWay::kNone) return Taken::kNo;
  stamp = result.target;
  return Taken::kYes;
}

// A path without a separator comes back whole; one that ends in a separator gives an empty name.
std::string LastName(std::string_view path) {
  const std::size_t slash = path.rfind(platform::kPathSeparator);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool IsOlderAlbumFolder(std::string_view olderFolder, const AlbumRecord& album) {
  if (platform::LookAt(olderFolder).kind != platform::EntryKind::kFolder) return false;
  const std::optional<RecordSummary> summary = ReadRecordSummary(olderFolder);
  return summary && summary->pageAddress == album.pageAddress &&
         summary->albumName == album.albumName && summary->countText != album.countText;
}

std::optional<std::string> FindOlderAlbumFolder(std::string_view albumRoot,
                                                std::string_view albumFolder,
                                                const AlbumRecord& album) {
  std::optional<std::string> best;
  std::size_t bestPhotos = 0;
  for (const platform::FolderEntry& entry : platform::ListFolder(albumRoot)) {
    if (entry.facts.kind != platform::EntryKind::kFolder) continue;
    const std::string folder = InFolder(albumRoot, entry.name);
    // Compared as text, so the caller must spell `albumFolder` the way InFolder builds it from
    // `albumRoot`.
    if (folder == albumFolder) continue;
    const std::optional<RecordSummary> summary = ReadRecordSummary(folder);
    // The same test as in IsOlderAlbumFolder; the two must stay in step, or a takeover begun here
    // would not be resumed from its journal.
    if (!summary || summary->pageAddress != album.pageAddress ||
        summary->albumName != album.albumName || summary->countText == album.countText) {
      continue;
    }
    // The first match is taken even with 0 photos; after that only a larger number wins, so of 30,
    // 45 and 45 the first 45 stays.
    if (!best || summary->photos > bestPhotos) {
      best = folder;
      bestPhotos = summary->photos;
    }
  }
  return best;
}

std::vector<TakeoverItem> PlanTakeover(const AlbumRecord& older,
                                       const std::vector<std::string>& addresses) {
  // Keys and pointers refer into `older.photos`, which must stay unchanged while the map is used.
  // A multimap keeps several photos that share one address.
  std::multimap<std::string_view, const RecordedPhoto*> byAddress;
  for (const RecordedPhoto& photo : older.photos) {
    if (!photo.address.empty()) byAddress.emplace(photo.address, &photo);
  }
  std::vector<TakeoverItem> items;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto found = byAddress.find(addresses[i]);
    if (found == byAddress.end()) continue;
    RecordedPhoto photo = *found->second;
    const int from = photo.number;
    // With older photos 1 "a", 2 "b", 3 "c" and the page listing "c", "a", the items are 3
    // becoming 1 and 1 becoming 2.
    photo.number = static_cast<int>(i) + 1;
    items.push_back({from, std::move(photo)});
    byAddress.erase(found);
  }
  return items;
}

TakeoverOutcome CarryOutTakeover(std::string_view olderFolder, const RecordFile& older,
                                 std::string_view albumFolder,
                                 const std::vector<TakeoverItem>& items, const AlbumRecord& album,
                                 int count) {
  TakeoverOutcome outcome;
  outcome.record.pageAddress = album.pageAddress;
  outcome.record.albumName = album.albumName;
  outcome.record.countText = album.countText;
  outcome.record.listed = album.listed;
  // Without its journal a takeover stopped half-way would leave a folder
  // that holds photos, which the next job would take for its own.
  const bool journaled =
      WriteAlbumJournal(albumFolder, {AlbumJournal::Kind::kTakeover, {}, std::string(olderFolder)});
  // Preset to kNo, so that without a journal nothing counts as taken.
  std::vector<Taken> taken(items.size(), Taken::kNo);
  std::vector<platform::FileStamp> stamps(items.size());
  if (journaled) {
    // Each call writes only slot i of the two vectors, and PlanTakeover gives each item its own
    // number, so no two calls share a slot or a target.
    RunSideBySide(items.size(), [&](std::size_t i) {
      taken[i] = TakeOver(olderFolder, older, PhotoFile(albumFolder, items[i].photo.number),
                          items[i], stamps[i]);
    });
  }
  std::set<int> have;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (taken[i] == Taken::kSourceIsLink) {
      outcome.links.push_back(InFolder(LastName(olderFolder), PhotoName(items[i].from)));
    }
    if (taken[i] != Taken::kYes) continue;
    have.insert(items[i].photo.number);
    RecordedPhoto photo = items[i].photo;
    // The stamp copied from the older record describes the older folder's file; the new record
    // needs that of the file now in this folder.
    photo.stamp = stamps[i];
    outcome.record.Put(std::move(photo));
  }
  outcome.taken = static_cast<int>(have.size());
  for (int number = 1; number <= count; ++number) {
    if (have.contains(number)) continue;
    const std::string file = PhotoFile(albumFolder, number);
    const platform::EntryFacts facts = platform::LookAt(file);
    if (facts.kind == platform::EntryKind::kFile && facts.stamp.bytes == 0) {
      // `facts` is not looked up again, so its size of 0 still sends the number to `fetch` below.
      platform::RemoveEmptyFile(file);
    }
    if (facts.kind == platform::EntryKind::kMissing ||
        (facts.kind == platform::EntryKind::kFile && facts.stamp.bytes == 0)) {
      outcome.fetch.push_back(number);
    } else if (facts.kind == platform::EntryKind::kLink) {
      outcome.unsaved["原有的文件是符号链接"_gbk].push_back(number);
    }
  }
  outcome.recordWritten = journaled && WriteAlbumRecord(albumFolder, outcome.record);
  // If the record could not be written the journal stays, and the next job takes the photos up
  // again.
  if (outcome.recordWritten) RemoveAlbumJournal(albumFolder);
  return outcome;
}

std::string TakeoverStatus(int have, int fresh) {
  return "已有"_gbk + std::to_string(have) + "张,新照片"_gbk + std::to_string(fresh) + "张"_gbk;
}
