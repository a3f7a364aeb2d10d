#pragma once

#include <map>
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
// `albumFolder` itself is never taken, nor a symbolic link. Only the summary
// of each record is read (ReadRecordSummary). Blocking file access.
std::optional<std::string> FindOlderAlbumFolder(std::string_view albumRoot,
                                                std::string_view albumFolder,
                                                const AlbumRecord& album);

// True when `olderFolder` (GBK) is a folder, no link, whose record names
// `album`'s page and name under another count. Blocking file access.
bool IsOlderAlbumFolder(std::string_view olderFolder, const AlbumRecord& album);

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
  // Page numbers whose file holds something else, by why; they are not fetched.
  std::map<std::string, std::vector<int>> unsaved;
  std::vector<std::string> links;  // symbolic links left alone (GBK names)
  bool recordWritten = false;      // the new folder's record file holds `record`
};

// Takes the planned photos from `olderFolder`, whose record is `older`, into
// `albumFolder` (clone, else hard link, else copy): a photo whose stamp the
// older record vouches for is taken as it is, any other only when its
// SHA-256 is the recorded one. The journal is written first and removed
// after the new folder's record, so that a job stopped in between is taken
// up again by the next; a photo already under its number (from that job) is
// kept when its bytes are the item's. `album` gives the new record's page
// address, name and count; `count` is the page's number of photos. Blocking.
TakeoverOutcome CarryOutTakeover(std::string_view olderFolder, const RecordFile& older,
                                 std::string_view albumFolder,
                                 const std::vector<TakeoverItem>& items, const AlbumRecord& album,
                                 int count);

// The status words for an update (GBK). Example: 30, 2 gives "已有30张,新照片2张".
std::string TakeoverStatus(int have, int fresh);
