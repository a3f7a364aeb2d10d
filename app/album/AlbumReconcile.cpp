#include "app/album/AlbumReconcile.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/album/AlbumFolder.h"
#include "platform/Files.h"
#include "platform/FolderEntries.h"
#include "platform/GbkLiteral.h"
#include "platform/Sha256.h"

namespace {

constexpr std::string_view kMovingPrefix = ".vantoro-move-";
constexpr std::string_view kPhotoSuffix = ".jpg";

// The number a photo file's name gives: decimal digits without a leading
// zero, then ".jpg"; 0 for any other name.
int NumberOf(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  if (name.size() <= kPhotoSuffix.size() ||
      name.substr(name.size() - kPhotoSuffix.size()) != kPhotoSuffix) {
    return 0;
  }
  name.remove_suffix(kPhotoSuffix.size());
  if (name.empty() || name.size() > 9 || name.front() == '0') return 0;
  int number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string PhotoName(int number) { return std::to_string(number) + std::string(kPhotoSuffix); }

// The hidden name a photo waits under between the two steps of a move; it
// carries its recorded number, so that a job cut off between the steps
// still knows the photo.
std::string MovingName(int recordedNumber) {
  return std::string(kMovingPrefix) + PhotoName(recordedNumber);
}

std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path.append(platform::kPathSeparatorText).append(name);
  return path;
}

// The subfolder name `to` points into, when it does.
bool IntoRemovedFolder(std::string_view to) {
  const std::string folder = RemovedPhotosFolderName();
  return to.size() > folder.size() && to.substr(0, folder.size()) == folder &&
         to[folder.size()] == platform::kPathSeparator;
}

// Moves a photo into the subfolder under its own name, or under name_2,
// name_3 ... when the subfolder holds that name already.
bool MoveToRemovedFolder(std::string_view albumFolder, const std::string& from,
                         std::string_view to) {
  const std::string subfolder = Join(albumFolder, RemovedPhotosFolderName());
  platform::CreateFolder(subfolder);
  std::string name(to.substr(RemovedPhotosFolderName().size() + 1));
  const std::size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot);
  const std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    std::string candidate = name;
    if (attempt > 1)
      candidate.assign(stem).append("_").append(std::to_string(attempt)).append(suffix);
    if (platform::MoveWithoutReplacing(Join(albumFolder, from), Join(subfolder, candidate))) {
      return true;
    }
    if (platform::PathExists(Join(albumFolder, from)) &&
        !platform::PathExists(Join(subfolder, candidate))) {
      return false;  // not a name clash: the move itself fails
    }
  }
  return false;
}

}  // namespace

std::string RemovedPhotosFolderName() { return "不在相册中的照片"_gbk; }

ReconcilePlan PlanReconcile(const std::optional<AlbumRecord>& record, const AlbumRecord& album,
                            const std::vector<std::string>& addresses,
                            const std::vector<FolderFile>& files) {
  const int count = static_cast<int>(addresses.size());
  ReconcilePlan plan;
  plan.record.pageAddress = album.pageAddress;
  plan.record.albumName = album.albumName;
  plan.record.countText = album.countText;

  std::map<std::string, std::int64_t, std::less<>> sizes;
  for (const FolderFile& file : files) sizes.emplace(file.name, file.bytes);

  // The recorded photos whose file is still there as recorded, by number.
  struct Held {
    const RecordedPhoto* photo;
    std::string file;
  };
  std::map<int, Held> held;
  std::set<std::string, std::less<>> claimed;  // files that a recorded photo accounts for
  if (record) {
    for (const RecordedPhoto& photo : record->photos) {
      for (const std::string& name : {MovingName(photo.number), PhotoName(photo.number)}) {
        const auto size = sizes.find(name);
        if (size == sizes.end() || size->second != photo.bytes || photo.bytes == 0 ||
            claimed.contains(name)) {
          continue;
        }
        held.emplace(photo.number, Held{&photo, name});
        claimed.insert(name);
        break;
      }
    }
  }

  std::vector<bool> filled(static_cast<std::size_t>(count) + 1, false);
  std::multimap<std::string, int, std::less<>> positions;  // address → page numbers
  for (int i = 1; i <= count; ++i) positions.emplace(addresses[static_cast<std::size_t>(i - 1)], i);

  struct Arrival {
    int number;
    const Held* held;
  };
  std::vector<Arrival> arrivals;
  std::vector<std::string> leaving;  // files bound for the subfolder
  // A photo already under its right number stays; only then do the others
  // pick, so that an address listed twice never shuffles a photo in place.
  std::set<int> stayed;
  for (const auto& [number, item] : held) {
    if (number <= count && item.file == PhotoName(number) &&
        addresses[static_cast<std::size_t>(number - 1)] == item.photo->address) {
      filled[static_cast<std::size_t>(number)] = true;
      stayed.insert(number);
      plan.record.Put(*item.photo);
    }
  }
  for (const auto& [number, item] : held) {
    if (stayed.contains(number)) continue;
    int target = 0;
    for (auto [it, end] = positions.equal_range(item.photo->address); it != end; ++it) {
      if (!filled[static_cast<std::size_t>(it->second)]) {
        target = it->second;
        break;
      }
    }
    if (target == 0) {
      leaving.push_back(item.file);
      continue;
    }
    filled[static_cast<std::size_t>(target)] = true;
    arrivals.push_back({target, &item});
  }

  std::set<int> arrivalNumbers;
  for (const Arrival& arrival : arrivals) arrivalNumbers.insert(arrival.number);

  // Files no recorded photo accounts for: N.jpg is trusted as before records
  // unless a recorded photo arrives at N; an N.jpg beyond the page's photos
  // goes to the subfolder when there is a record (without one the folder is
  // left as before records), and names of no photo stay as they are.
  for (const FolderFile& file : files) {
    if (claimed.contains(file.name)) continue;
    const int number = NumberOf(file.name, "");
    if (number == 0) {
      // A photo cut off between the two steps of a move whose record is gone.
      if (NumberOf(file.name, kMovingPrefix) != 0 && file.bytes > 0) leaving.push_back(file.name);
      continue;
    }
    if (file.bytes == 0) {
      if (arrivalNumbers.contains(number)) plan.clear.push_back(file.name);
      continue;
    }
    if (number <= count && !filled[static_cast<std::size_t>(number)]) {
      filled[static_cast<std::size_t>(number)] = true;
      plan.record.Put(
          {number, addresses[static_cast<std::size_t>(number - 1)], file.bytes, "", ""});
      plan.unhashed.push_back(number);
    } else if (arrivalNumbers.contains(number) || record) {
      leaving.push_back(file.name);
    }
  }

  for (const std::string& file : leaving) {
    const int recorded = NumberOf(file, kMovingPrefix);
    const std::string name = recorded != 0 ? PhotoName(recorded) : file;
    plan.moves.push_back({file, Join(RemovedPhotosFolderName(), name)});
  }
  plan.removed = static_cast<int>(leaving.size());
  for (const Arrival& arrival : arrivals) {
    const std::string moving = MovingName(arrival.held->photo->number);
    if (arrival.held->file != moving) plan.moves.push_back({arrival.held->file, moving});
  }
  for (const Arrival& arrival : arrivals) {
    plan.moves.push_back({MovingName(arrival.held->photo->number), PhotoName(arrival.number)});
    RecordedPhoto photo = *arrival.held->photo;
    photo.number = arrival.number;
    plan.record.Put(std::move(photo));
  }
  // A photo back from its hidden name to its own number has not moved.
  plan.moved =
      static_cast<int>(std::count_if(arrivals.begin(), arrivals.end(), [](const Arrival& a) {
        return a.number != a.held->photo->number;
      }));
  for (int i = 1; i <= count; ++i) {
    if (!filled[static_cast<std::size_t>(i)]) plan.fetch.push_back(i);
  }
  return plan;
}

std::string ReconcileSummary(int moved, int removed) {
  std::string text;
  if (moved > 0) text += std::to_string(moved) + "张照片换了位置"_gbk;
  if (moved > 0 && removed > 0) text += ",";
  if (removed > 0) text += std::to_string(removed) + "张已不在相册中"_gbk;
  return text;
}

ReconcileOutcome CarryOutReconcile(std::string_view albumFolder, const ReconcilePlan& plan) {
  ReconcileOutcome outcome{plan.record, plan.fetch};
  for (const std::string& name : plan.clear) platform::RemoveEntry(Join(albumFolder, name));
  std::set<int> lost;
  for (const PhotoMove& move : plan.moves) {
    if (IntoRemovedFolder(move.to)) {
      MoveToRemovedFolder(albumFolder, move.from, move.to);
      continue;
    }
    if (platform::MoveWithoutReplacing(Join(albumFolder, move.from), Join(albumFolder, move.to))) {
      continue;
    }
    // A photo whose first step failed keeps its place; one whose second step
    // failed would sit under its hidden name, so it goes to the subfolder.
    if (const int number = NumberOf(move.to, ""); number != 0) {
      lost.insert(number);
      MoveToRemovedFolder(albumFolder, move.from,
                          Join(RemovedPhotosFolderName(), PhotoName(number)));
    }
  }
  for (const int number : plan.unhashed) {
    const RecordedPhoto* photo = outcome.record.Photo(number);
    std::string digest = platform::Sha256OfFile(Join(albumFolder, PhotoName(number)));
    if (!photo) continue;
    if (digest.empty()) {
      lost.insert(number);
      continue;
    }
    RecordedPhoto hashed = *photo;
    hashed.sha256 = std::move(digest);
    outcome.record.Put(std::move(hashed));
  }
  if (!lost.empty()) {
    std::erase_if(outcome.record.photos,
                  [&](const RecordedPhoto& photo) { return lost.contains(photo.number); });
    // A number whose file is still there (someone else's photo that could
    // not move away) is not fetched: the fetch would replace that file.
    for (const int number : lost) {
      if (!platform::PathExists(Join(albumFolder, PhotoName(number)))) {
        outcome.fetch.push_back(number);
      }
    }
    std::sort(outcome.fetch.begin(), outcome.fetch.end());
    outcome.fetch.erase(std::unique(outcome.fetch.begin(), outcome.fetch.end()),
                        outcome.fetch.end());
  }
  WriteAlbumRecord(albumFolder, outcome.record);
  return outcome;
}

std::vector<FolderFile> AlbumFolderFiles(std::string_view albumFolder) {
  std::vector<FolderFile> files;
  for (platform::FolderEntry& entry : platform::ListFolder(albumFolder)) {
    if (!entry.folder) files.push_back({std::move(entry.name), entry.size});
  }
  return files;
}
