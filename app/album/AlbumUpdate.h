#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/album/AlbumRecord.h"

// What a job does with its album folder before the first fetch: a folder
// holding photos is squared with the page through its record; a new folder
// takes over what an older folder of the same album holds.

struct AlbumUpdate {
  AlbumRecord record;      // the folder's photos now, numbered as the page; the record on disk
  std::vector<int> fetch;  // photo numbers still to fetch, rising
  int moved = 0;           // photos renamed to a new number
  int removed = 0;         // photos moved to the subfolder of those no longer listed
  int taken = -1;          // photos taken over from an older folder; -1 when none was used
};

// Prepares `albumFolder` (GBK, existing) in `albumRoot` for the page's
// `addresses` (photo i is addresses[i-1]); `album` names the page address,
// album name and count text (its photos are ignored). Blocking file access:
// run it off the GUI thread.
AlbumUpdate PrepareAlbumUpdate(std::string_view albumRoot, std::string_view albumFolder,
                               const AlbumRecord& album, const std::vector<std::string>& addresses);

// The status words for the update's start (GBK); empty when nothing is worth
// saying. Example: "已有30张,新照片2张", or "3张照片换了位置,1张已不在相册中".
std::string AlbumUpdateStatus(const AlbumUpdate& update);
