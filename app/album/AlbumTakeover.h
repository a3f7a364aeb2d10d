#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/album/AlbumRecord.h"

// An album that grew or shrank gets a new folder (its name carries the
// count); the photos an older folder of the same album already holds are
// taken over from there instead of fetched again. The older folder stays as
// it is.

// The folder in `albumRoot` (GBK) that holds the same album under another
// count: its record names the same page address and album name. Of several,
// the one with the most recorded photos; nothing when there is none.
// `albumFolder` itself is never taken. Blocking file access.
std::optional<std::string> FindOlderAlbumFolder(std::string_view albumRoot,
                                                std::string_view albumFolder,
                                                const AlbumRecord& album);

// One photo to take over: the older folder's photo `from` becomes number
// `photo.number` of the new folder.
struct TakeoverItem {
  int from = 0;
  RecordedPhoto photo;
  bool operator==(const TakeoverItem&) const = default;
};

// Which of the page's `addresses` (photo i is addresses[i-1]) the older
// record holds, matched by address, each older photo used once.
std::vector<TakeoverItem> PlanTakeover(const AlbumRecord& older,
                                       const std::vector<std::string>& addresses);

struct TakeoverOutcome {
  AlbumRecord record;      // the new folder's photos, with the older digests
  std::vector<int> fetch;  // numbers still to fetch, rising
  int taken = 0;           // photos taken over
};

// Takes the planned photos from `olderFolder` into `albumFolder` (clone, else
// hard link, else copy), keeps only those whose SHA-256 matches the older
// record, and writes the new folder's record. `album` gives its page
// address, name and count; `count` is the page's number of photos. Blocking.
TakeoverOutcome CarryOutTakeover(std::string_view olderFolder, std::string_view albumFolder,
                                 const std::vector<TakeoverItem>& items, const AlbumRecord& album,
                                 int count);

// The status words for an update (GBK). Example: 30, 2 gives "已有30张,新照片2张".
std::string TakeoverStatus(int have, int fresh);
