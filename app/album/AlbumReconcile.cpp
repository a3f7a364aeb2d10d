#include "app/album/AlbumReconcile.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "app/album/AlbumFolder.h"
#include "app/album/SideBySide.h"
#include "platform/Files.h"
#include "platform/FolderEntries.h"
#include "platform/GbkLiteral.h"
#include "platform/Sha256.h"
#include "text/Text.h"

namespace {

constexpr std::string_view kMovingPrefix = ".vantoro-move-";
// How many names the subfolder for photos no longer listed may take.
constexpr int kRemovedFolderNames = 20;
// How many names a photo may take in that subfolder: 5.jpg, 5_2.jpg, …
constexpr int kNamesInRemovedFolder = 1000;

using FileKey = std::pair<std::uint64_t, std::uint64_t>;

FileKey KeyOf(const platform::FileStamp& stamp) { return {stamp.inode, stamp.device}; }

// The name a photo keeps in the subfolder: its own, or for a photo between
// two renames the photo name its hidden name carries.
std::string NameWhenRemoved(const std::string& file) {
  if (!IsMovingName(file)) return file;
  const std::string_view rest = std::string_view(file).substr(kMovingPrefix.size());
  const std::size_t dash = rest.find('-');
  const std::string carried = dash == std::string_view::npos
                                  ? std::string(rest)
                                  : std::string(rest.substr(0, dash)) + ".jpg";
  return PhotoNumber(carried) != 0 ? carried : std::string("photo.jpg");
}

// The subfolder name `to` points into, when it does.
bool IntoRemovedFolder(std::string_view to) {
  const std::string folder = RemovedPhotosFolderName();
  return to.size() > folder.size() && to.substr(0, folder.size()) == folder &&
         to[folder.size()] == platform::kPathSeparator;
}

// True when `path` still names the file of that inode and device.
bool StillThere(const std::string& path, std::uint64_t inode, std::uint64_t device) {
  const platform::EntryFacts facts = platform::LookAt(path);
  return facts.kind == platform::EntryKind::kFile && facts.stamp.inode == inode &&
         facts.stamp.device == device;
}

// Makes the moves of one job in an album folder: renames without
// replacement, and moves into the first usable subfolder for photos no
// longer listed, which it picks at the first such move and keeps.
class Mover {
public:
  explicit Mover(std::string_view albumFolder) : folder_(albumFolder) {}

  // Renames `from` to `to` (names in the album folder); on failure `reason`
  // says why (GBK).
  bool Rename(const std::string& from, const std::string& to, std::string& reason) {
    if (platform::MoveWithoutReplacing(InFolder(folder_, from), InFolder(folder_, to))) return true;
    reason = platform::ErrorText(errno);
    return false;
  }

  // Moves `from` into the subfolder as `wanted`, or as wanted_2, wanted_3 …
  // when that name is taken there; on failure `reason` says why (GBK).
  bool ToRemovedFolder(const std::string& from, const std::string& wanted, std::string& reason) {
    const std::vector<std::string> names = RemovedPhotosFolderNames();
    for (; chosen_ < names.size(); ++chosen_) {
      const std::string subfolder = InFolder(folder_, names[chosen_]);
      const platform::EntryFacts facts = platform::LookAt(subfolder);
      bool made = false;
      if (facts.kind == platform::EntryKind::kMissing) {
        if (!platform::CreateFolder(subfolder)) {
          lastReason_ = platform::ErrorText(errno);
          continue;
        }
        made = true;
      } else if (facts.kind == platform::EntryKind::kLink) {
        links_.push_back(names[chosen_]);
        continue;
      } else if (facts.kind != platform::EntryKind::kFolder) {
        lastReason_ = platform::ErrorText(ENOTDIR);
        continue;
      }
      const int error = MoveInto(from, subfolder, wanted);
      if (error == 0) return true;
      lastReason_ = platform::ErrorText(error);
      // A subfolder this job may write into refused the photo for a reason
      // of the photo's own (not its name): the next name would refuse it too.
      if (error != EEXIST && platform::MayChangeFolder(subfolder)) {
        if (made) platform::RemoveEntry(subfolder);
        reason = lastReason_;
        return false;
      }
    }
    // No name is left to try: every later photo stays, for the same reason.
    reason = lastReason_;
    return false;
  }

  const std::vector<std::string>& Links() const { return links_; }

private:
  // 0 when `from` went into `subfolder`, else the errno of the last try.
  int MoveInto(const std::string& from, const std::string& subfolder, const std::string& wanted) {
    const std::size_t dot = wanted.rfind('.');
    const std::string stem = wanted.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? std::string() : wanted.substr(dot);
    for (int attempt = 1; attempt <= kNamesInRemovedFolder; ++attempt) {
      const std::string name =
          attempt == 1 ? wanted : JoinTexts(stem, "_", std::to_string(attempt), suffix);
      if (platform::MoveWithoutReplacing(InFolder(folder_, from), InFolder(subfolder, name))) {
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  std::string folder_;
  std::size_t chosen_ = 0;
  std::string lastReason_;
  std::vector<std::string> links_;
};

}  // namespace

std::string RemovedPhotosFolderName() { return "不在相册中的照片"_gbk; }

std::vector<std::string> RemovedPhotosFolderNames() {
  std::vector<std::string> names{RemovedPhotosFolderName()};
  for (int i = 2; i <= kRemovedFolderNames; ++i) {
    names.push_back(RemovedPhotosFolderName() + " " + std::to_string(i));
  }
  return names;
}

bool IsMovingName(std::string_view name) {
  return name.size() > kMovingPrefix.size() && name.starts_with(kMovingPrefix);
}

bool IsPhotoFile(const FolderFile& file) {
  return file.facts.kind == platform::EntryKind::kFile && file.facts.stamp.bytes > 0 &&
         (PhotoNumber(file.name) != 0 || IsMovingName(file.name));
}

ReconcilePlan PlanReconcile(const std::optional<AlbumRecord>& record, const AlbumRecord& album,
                            const std::vector<std::string>& addresses,
                            const std::vector<FolderFile>& files) {
  const int count = static_cast<int>(addresses.size());
  ReconcilePlan plan;
  plan.record.pageAddress = album.pageAddress;
  plan.record.albumName = album.albumName;
  plan.record.countText = album.countText;
  plan.record.listed = album.listed;

  std::vector<const FolderFile*> photos;  // the files to place, with their digests
  std::set<std::string, std::less<>> names;
  for (const FolderFile& file : files) {
    names.insert(file.name);
    const int number = PhotoNumber(file.name);
    if (file.facts.kind == platform::EntryKind::kFile && file.facts.stamp.bytes == 0 &&
        number >= 1 && number <= count) {
      plan.clear.push_back(file.name);
    }
    if (IsPhotoFile(file) && !file.sha256.empty()) photos.push_back(&file);
  }

  // Which recorded photo each file is, by size first and then digest; a
  // file under its recorded photo's own name is matched first, so that of
  // two photos with the same bytes each keeps its own.
  std::map<const FolderFile*, const RecordedPhoto*> photoOf;
  if (record) {
    std::multimap<std::string_view, const RecordedPhoto*> byDigest;
    for (const RecordedPhoto& photo : record->photos) byDigest.emplace(photo.sha256, &photo);
    std::set<const RecordedPhoto*> taken;
    const auto same = [](const FolderFile& file, const RecordedPhoto& photo) {
      return file.facts.stamp.bytes == photo.bytes && file.sha256 == photo.sha256;
    };
    for (const FolderFile* file : photos) {
      const RecordedPhoto* own = record->Photo(PhotoNumber(file->name));
      if (own && same(*file, *own)) {
        photoOf[file] = own;
        taken.insert(own);
      }
    }
    for (const FolderFile* file : photos) {
      if (photoOf.contains(file)) continue;
      for (auto [it, end] = byDigest.equal_range(file->sha256); it != end; ++it) {
        if (!taken.contains(it->second) && same(*file, *it->second)) {
          photoOf[file] = it->second;
          taken.insert(it->second);
          break;
        }
      }
    }
  }
  // In the folder's order, so that the plan does not depend on where things lie in memory.
  std::vector<std::pair<const FolderFile*, const RecordedPhoto*>> identified;
  for (const FolderFile* file : photos) {
    if (const auto found = photoOf.find(file); found != photoOf.end()) {
      identified.emplace_back(file, found->second);
    }
  }

  // A number whose name something else holds (a link, a folder, a file that
  // cannot be read) is no place for a photo: nothing moves there.
  std::vector<bool> filled(static_cast<std::size_t>(count) + 1, false);
  for (const FolderFile& file : files) {
    const int number = PhotoNumber(file.name);
    const bool placeable = file.facts.kind == platform::EntryKind::kFile &&
                           (file.facts.stamp.bytes == 0 || !file.sha256.empty());
    if (number >= 1 && number <= count && !placeable)
      filled[static_cast<std::size_t>(number)] = true;
  }
  std::multimap<std::string_view, int> positions;  // address → page numbers
  for (int i = 1; i <= count; ++i) {
    const std::string& address = addresses[static_cast<std::size_t>(i - 1)];
    if (!address.empty()) positions.emplace(address, i);
  }
  const auto hold = [&](const FolderFile& file, RecordedPhoto photo, int number, int recorded) {
    photo.number = number;
    photo.stamp = file.facts.stamp;
    plan.held[KeyOf(file.facts.stamp)] = {photo, recorded};
    if (number != 0) plan.record.Put(std::move(photo));
  };

  struct Arrival {
    const FolderFile* file;
    const RecordedPhoto* photo;
    int number;
  };
  std::vector<Arrival> arrivals;
  std::vector<const FolderFile*> leaving;  // files bound for the subfolder
  // A photo already under a number that lists its address stays; only then
  // do the others pick, so that an address listed twice never shuffles a
  // photo in place.
  for (const auto& [file, photo] : identified) {
    const int number = PhotoNumber(file->name);
    if (number >= 1 && number <= count && !filled[static_cast<std::size_t>(number)] &&
        addresses[static_cast<std::size_t>(number - 1)] == photo->address) {
      filled[static_cast<std::size_t>(number)] = true;
      hold(*file, *photo, number, photo->number);
    }
  }
  for (const auto& [file, photo] : identified) {
    if (plan.held.contains(KeyOf(file->facts.stamp))) continue;
    int target = 0;
    for (auto [it, end] = positions.equal_range(photo->address); it != end; ++it) {
      if (!filled[static_cast<std::size_t>(it->second)]) {
        target = it->second;
        break;
      }
    }
    if (target == 0) {
      leaving.push_back(file);
      hold(*file, *photo, 0, photo->number);
      continue;
    }
    filled[static_cast<std::size_t>(target)] = true;
    arrivals.push_back({file, photo, target});
  }

  std::set<int> arrivalNumbers;
  for (const Arrival& arrival : arrivals) arrivalNumbers.insert(arrival.number);

  // Files no recorded photo accounts for: N.jpg is trusted as before records
  // unless a recorded photo arrives at N; an N.jpg beyond the page's photos
  // goes to the subfolder when there is a record (without one the folder is
  // left as before records), and so does a photo between two renames.
  for (const FolderFile* file : photos) {
    if (photoOf.contains(file)) continue;
    const RecordedPhoto unknown{0, "", file->facts.stamp.bytes, file->sha256, ""};
    const int number = PhotoNumber(file->name);
    if (number >= 1 && number <= count && !filled[static_cast<std::size_t>(number)]) {
      filled[static_cast<std::size_t>(number)] = true;
      RecordedPhoto trusted = unknown;
      trusted.address = addresses[static_cast<std::size_t>(number - 1)];
      hold(*file, std::move(trusted), number, 0);
    } else if (number == 0 || arrivalNumbers.contains(number) || record) {
      leaving.push_back(file);
      hold(*file, unknown, 0, 0);
    } else {
      hold(*file, unknown, number, 0);
    }
  }

  for (const FolderFile* file : leaving) {
    plan.moves.push_back({file->name,
                          InFolder(RemovedPhotosFolderName(), NameWhenRemoved(file->name)),
                          file->facts.stamp.inode, file->facts.stamp.device});
  }
  plan.removed = static_cast<int>(leaving.size());
  // Each arriving photo waits under a hidden name of its own while the
  // numbers are freed, so that no rename ever needs a name still taken.
  std::vector<std::string> waiting;
  for (const Arrival& arrival : arrivals) {
    std::string hidden = arrival.file->name;
    if (!IsMovingName(hidden)) {
      const std::string base = std::string(kMovingPrefix) + std::to_string(arrival.photo->number);
      hidden = base + ".jpg";
      for (int k = 2; names.contains(hidden); ++k) hidden = base + "-" + std::to_string(k) + ".jpg";
      names.insert(hidden);
      plan.moves.push_back({arrival.file->name, hidden, arrival.file->facts.stamp.inode,
                            arrival.file->facts.stamp.device});
    }
    waiting.push_back(std::move(hidden));
  }
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const Arrival& arrival = arrivals[i];
    plan.moves.push_back({waiting[i], PhotoName(arrival.number), arrival.file->facts.stamp.inode,
                          arrival.file->facts.stamp.device});
    hold(*arrival.file, *arrival.photo, arrival.number, arrival.photo->number);
  }
  // A photo back from its hidden name to its own number has not moved.
  plan.moved =
      static_cast<int>(std::count_if(arrivals.begin(), arrivals.end(),
                                     [](const Arrival& a) { return a.number != a.photo->number; }));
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

ReconcileOutcome CarryOutReconcile(std::string_view albumFolder, const ReconcilePlan& plan,
                                   const std::vector<std::string>& addresses, bool recordWritable) {
  ReconcileOutcome outcome;
  std::map<std::string, std::string> stuck;  // file → why it did not reach its place
  // The journal goes first: a job stopped between two renames is finished
  // by the next one. Without it no rename is made, as none could be finished.
  bool journaled = plan.moves.empty();
  if (!journaled) {
    AlbumJournal journal;
    for (const PhotoMove& move : plan.moves) {
      journal.moves.push_back({move.from, move.to, move.inode, move.device});
    }
    journaled = WriteAlbumJournal(albumFolder, journal);
  }
  for (const std::string& name : plan.clear) platform::RemoveEmptyFile(InFolder(albumFolder, name));
  Mover mover(albumFolder);
  std::map<std::string, std::string> cameFrom;  // hidden name → the photo name it left
  for (const PhotoMove& move : plan.moves) {
    if (!journaled) {
      stuck[move.from] = "无法写入改动日志"_gbk;
      continue;
    }
    if (!StillThere(InFolder(albumFolder, move.from), move.inode, move.device)) continue;
    std::string reason;
    if (IntoRemovedFolder(move.to)) {
      const std::string wanted(move.to.substr(RemovedPhotosFolderName().size() + 1));
      if (mover.ToRemovedFolder(move.from, wanted, reason)) {
        ++outcome.removed;
      } else {
        stuck[move.from] = reason;
      }
      continue;
    }
    if (mover.Rename(move.from, move.to, reason)) {
      if (IsMovingName(move.to)) cameFrom[move.to] = move.from;
      continue;
    }
    if (!IsMovingName(move.from)) {
      stuck[move.from] = reason;  // the first step failed: the photo keeps its place
      continue;
    }
    // The second step failed: the photo must not stay hidden. It goes back
    // to the name it left, else to the subfolder.
    std::string ignored;
    const auto back = cameFrom.find(move.from);
    if (back != cameFrom.end() && mover.Rename(move.from, back->second, ignored)) {
      stuck[back->second] = reason;
    } else if (!mover.ToRemovedFolder(move.from, NameWhenRemoved(move.from), ignored)) {
      stuck[move.from] = reason;
    }
  }

  // The record is what the folder holds now, whichever moves were made.
  outcome.record.pageAddress = plan.record.pageAddress;
  outcome.record.albumName = plan.record.albumName;
  outcome.record.countText = plan.record.countText;
  outcome.record.listed = plan.record.listed;
  std::map<int, const FolderFile*> byNumber;
  const std::vector<FolderFile> now = AlbumFolderFiles(albumFolder);
  for (const FolderFile& file : now) {
    const int number = PhotoNumber(file.name);
    if (number != 0) byNumber[number] = &file;
    if (file.facts.kind == platform::EntryKind::kLink && (number != 0 || IsMovingName(file.name))) {
      outcome.links.push_back(file.name);
    }
    const auto held = plan.held.find(KeyOf(file.facts.stamp));
    if (number == 0 || file.facts.kind != platform::EntryKind::kFile || held == plan.held.end()) {
      continue;
    }
    RecordedPhoto photo = held->second.photo;
    photo.number = number;
    photo.stamp = file.facts.stamp;
    if (held->second.recordedNumber != 0 && held->second.recordedNumber != number &&
        number <= static_cast<int>(addresses.size()) &&
        addresses[static_cast<std::size_t>(number - 1)] == photo.address) {
      ++outcome.moved;
    }
    outcome.record.Put(std::move(photo));
  }
  outcome.links.insert(outcome.links.end(), mover.Links().begin(), mover.Links().end());

  for (int number = 1; number <= static_cast<int>(addresses.size()); ++number) {
    const RecordedPhoto* photo = outcome.record.Photo(number);
    if (photo && photo->address == addresses[static_cast<std::size_t>(number - 1)]) continue;
    const auto file = byNumber.find(number);
    if (file == byNumber.end() || (file->second->facts.kind == platform::EntryKind::kFile &&
                                   file->second->facts.stamp.bytes == 0)) {
      outcome.fetch.push_back(number);
      continue;
    }
    // Something else holds the number: it is never replaced, so the photo
    // of this number cannot be saved.
    const std::string& name = file->second->name;
    const auto why = stuck.find(name);
    std::string reason;
    if (why != stuck.end()) {
      reason = "原有的文件无法移开"_gbk + "(" + why->second + ")";
    } else if (file->second->facts.kind == platform::EntryKind::kLink) {
      reason = "原有的文件是符号链接"_gbk;
    } else if (file->second->facts.kind == platform::EntryKind::kFile && !photo) {
      reason = "原有的文件无法读取"_gbk;
    } else {
      reason = "原有的文件不是照片"_gbk;
    }
    outcome.unsaved[reason].push_back(number);
  }

  outcome.recordWritten = recordWritable && WriteAlbumRecord(albumFolder, outcome.record);
  if (!plan.moves.empty() && journaled) RemoveAlbumJournal(albumFolder);
  return outcome;
}

void FinishJournalMoves(std::string_view albumFolder, const std::vector<JournalMove>& moves) {
  Mover mover(albumFolder);
  for (const JournalMove& move : moves) {
    if (!StillThere(InFolder(albumFolder, move.from), move.inode, move.device)) continue;
    std::string ignored;
    if (IntoRemovedFolder(move.to)) {
      mover.ToRemovedFolder(move.from, move.to.substr(RemovedPhotosFolderName().size() + 1),
                            ignored);
    } else {
      mover.Rename(move.from, move.to, ignored);
    }
  }
}

std::vector<FolderFile> AlbumFolderFiles(std::string_view albumFolder) {
  std::vector<FolderFile> files;
  for (platform::FolderEntry& entry : platform::ListFolder(albumFolder)) {
    files.push_back({std::move(entry.name), entry.facts, {}});
  }
  return files;
}

void TakeDigests(std::string_view albumFolder, const RecordFile& record,
                 std::vector<FolderFile>& files) {
  std::vector<FolderFile*> unread;
  for (FolderFile& file : files) {
    if (!IsPhotoFile(file)) continue;
    const RecordedPhoto* own =
        record.state == RecordState::kRead ? record.record.Photo(PhotoNumber(file.name)) : nullptr;
    if (own && StampVouches(*own, file.facts.stamp, record.writtenNs)) {
      file.sha256 = own->sha256;
    } else {
      unread.push_back(&file);
    }
  }
  RunSideBySide(unread.size(), [&](std::size_t i) {
    unread[i]->sha256 = platform::Sha256OfFile(InFolder(albumFolder, unread[i]->name));
  });
}
