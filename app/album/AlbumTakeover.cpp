#include "app/album/AlbumTakeover.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "app/album/AlbumFolder.h"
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

// Takes one photo over; true when the new folder now holds its recorded bytes.
bool TakeOver(std::string_view olderFolder, std::string_view albumFolder,
              const TakeoverItem& item) {
  const std::string target = PhotoFile(albumFolder, item.photo.number);
  if (platform::PathExists(target)) return false;
  if (platform::TakeOverFile(PhotoFile(olderFolder, item.from), target) ==
      platform::TakeOverWay::kNone) {
    return false;
  }
  // The older record vouches for the bytes only if they are still the ones
  // it recorded; a file changed since is fetched afresh.
  if (platform::FileSize(target) != item.photo.bytes ||
      platform::Sha256OfFile(target) != item.photo.sha256) {
    platform::RemoveEntry(target);
    return false;
  }
  return true;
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
    if (!best || record->photos.size() > bestPhotos) {
      best = folder;
      bestPhotos = record->photos.size();
    }
  }
  return best;
}

std::vector<TakeoverItem> PlanTakeover(const AlbumRecord& older,
                                       const std::vector<std::string>& addresses) {
  std::multimap<std::string_view, const RecordedPhoto*> byAddress;
  for (const RecordedPhoto& photo : older.photos) byAddress.emplace(photo.address, &photo);
  std::vector<TakeoverItem> items;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto found = byAddress.find(addresses[i]);
    if (found == byAddress.end()) continue;
    RecordedPhoto photo = *found->second;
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
  outcome.record.listed = album.listed;
  // Each item is checked by reading its whole file, so the items are shared
  // among a few threads; every one writes only its own items' flags.
  std::vector<char> kept(items.size(), 0);
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> workers;
  for (unsigned worker = 0; worker < threads; ++worker) {
    workers.emplace_back([&, worker] {
      for (std::size_t i = worker; i < items.size(); i += threads) {
        kept[i] = TakeOver(olderFolder, albumFolder, items[i]) ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : workers) thread.join();
  std::set<int> have;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (kept[i] == 0) continue;
    have.insert(items[i].photo.number);
    outcome.record.Put(items[i].photo);
  }
  outcome.taken = static_cast<int>(have.size());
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
