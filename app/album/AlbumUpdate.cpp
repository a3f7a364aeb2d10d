#include "app/album/AlbumUpdate.h"

#include <algorithm>
#include <optional>

#include "app/album/AlbumReconcile.h"
#include "app/album/AlbumTakeover.h"

AlbumUpdate PrepareAlbumUpdate(std::string_view albumRoot, std::string_view albumFolder,
                               const AlbumRecord& album,
                               const std::vector<std::string>& addresses) {
  const std::optional<AlbumRecord> record = ReadAlbumRecord(albumFolder);
  const std::vector<FolderFile> files = AlbumFolderFiles(albumFolder);
  const bool holdsPhotos = std::any_of(files.begin(), files.end(), [](const FolderFile& file) {
    return file.bytes > 0 && file.name != kAlbumRecordName;
  });
  AlbumUpdate update;
  // A folder that a job made and left before its first photo is new too.
  if ((!record || record->photos.empty()) && !holdsPhotos) {
    if (const std::optional<std::string> older =
            FindOlderAlbumFolder(albumRoot, albumFolder, album)) {
      if (const std::optional<AlbumRecord> olderRecord = ReadAlbumRecord(*older)) {
        TakeoverOutcome taken =
            CarryOutTakeover(*older, albumFolder, PlanTakeover(*olderRecord, addresses), album,
                             static_cast<int>(addresses.size()));
        update.record = std::move(taken.record);
        update.fetch = std::move(taken.fetch);
        update.taken = taken.taken;
        return update;
      }
    }
  }
  const ReconcilePlan plan = PlanReconcile(record, album, addresses, files);
  ReconcileOutcome outcome = CarryOutReconcile(albumFolder, plan);
  update.record = std::move(outcome.record);
  update.fetch = std::move(outcome.fetch);
  update.moved = plan.moved;
  update.removed = plan.removed;
  return update;
}

std::string AlbumUpdateStatus(const AlbumUpdate& update) {
  if (update.taken >= 0) {
    return TakeoverStatus(update.taken, static_cast<int>(update.fetch.size()));
  }
  return ReconcileSummary(update.moved, update.removed);
}
