/*
 * Reuses the photos of an album that was saved earlier under another count text, so that only the
 * rest has to be fetched. FindOlderAlbumFolder picks the folder by its record, PlanTakeover
 * matches that record's photos to the page's addresses and renumbers them, and CarryOutTakeover
 * brings the files over, checks them and writes the new folder's record. Photos are matched by
 * address because their numbers shift when the album changes.
 */
#include "app/AlbumTakeover.h"

#include <map>
#include <set>

#include "app/AlbumFolder.h"
#include "platform/FileCopy.h"
#include "platform/Files.h"
#include "platform/FolderEntries.h"
#include "platform/GbkLiteral.h"
#include "platform/Sha256.h"

namespace {

std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path.append(platform::kPathSeparatorText).append(name);
  return path;
}

}  // namespace

std::optional<std::string> FindOlderAlbumFolder(std::string_view albumRoot,
                                                std::string_view albumFolder,
                                                const AlbumRecord& album) {
  std::optional<std::string> best;
  std::size_t bestPhotos = 0;
  for (const platform::FolderEntry& entry : platform::ListFolder(albumRoot)) {
    if (!entry.folder) continue;
    const std::string folder = Join(albumRoot, entry.name);
    if (folder == albumFolder) continue;
    const std::optional<AlbumRecord> record = ReadAlbumRecord(folder);
    if (!record || record->pageAddress != album.pageAddress ||
        record->albumName != album.albumName || record->countText == album.countText) {
      continue;
    }
    // The record with the most photos wins, and on a tie the folder listed first stays. Testing
    // `best` as well lets a record without photos be chosen when no other fits.
    if (!best || record->photos.size() > bestPhotos) {
      best = folder;
      bestPhotos = record->photos.size();
    }
  }
  return best;
}

std::vector<TakeoverItem> PlanTakeover(const AlbumRecord& older,
                                       const std::vector<std::string>& addresses) {
  // An address may occur more than once, and each match below uses up one entry: two equal
  // addresses on the page need two recorded photos. The keys view text that `older` holds.
  std::multimap<std::string_view, const RecordedPhoto*> byAddress;
  for (const RecordedPhoto& photo : older.photos) byAddress.emplace(photo.address, &photo);
  std::vector<TakeoverItem> items;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto found = byAddress.find(addresses[i]);
    if (found == byAddress.end()) continue;
    RecordedPhoto photo = *found->second;
    // The old number has to be kept before it is overwritten, as it names the source file: photo 3
    // whose address now stands at index 4 gives from = 3 and number = 5.
    const int from = photo.number;
    photo.number = static_cast<int>(i) + 1;
    items.push_back({from, std::move(photo)});
    byAddress.erase(found);
  }
  return items;
}

TakeoverOutcome CarryOutTakeover(std::string_view olderFolder, std::string_view albumFolder,
                                 const std::vector<TakeoverItem>& items, const AlbumRecord& album,
                                 int count) {
  TakeoverOutcome outcome;
  outcome.record.pageAddress = album.pageAddress;
  outcome.record.albumName = album.albumName;
  outcome.record.countText = album.countText;
  std::set<int> have;
  for (const TakeoverItem& item : items) {
    const std::string target = PhotoFile(albumFolder, item.photo.number);
    if (platform::PathExists(target)) continue;
    const platform::TakeOverWay way =
        platform::TakeOverFile(PhotoFile(olderFolder, item.from), target);
    if (way == platform::TakeOverWay::kNone) continue;
    // The older record vouches for the bytes only if they are still the
    // ones it recorded; a file changed since is fetched afresh.
    if (platform::FileSize(target) != item.photo.bytes ||
        platform::Sha256OfFile(target) != item.photo.sha256) {
      // A file left here with bytes in it would pass the size test below and not be fetched.
      platform::RemoveEntry(target);
      continue;
    }
    have.insert(item.photo.number);
    outcome.record.Put(item.photo);
  }
  outcome.taken = static_cast<int>(have.size());
  // With count 5, photos 1 and 2 taken over and a file 4 that already held bytes, this lists 3 and
  // 5.
  for (int number = 1; number <= count; ++number) {
    if (!have.contains(number) && platform::FileSize(PhotoFile(albumFolder, number)) <= 0) {
      outcome.fetch.push_back(number);
    }
  }
  WriteAlbumRecord(albumFolder, outcome.record);
  return outcome;
}

std::string TakeoverStatus(int have, int fresh) {
  return "已有"_gbk + std::to_string(have) + "张,新照片"_gbk + std::to_string(fresh) + "张"_gbk;
}
