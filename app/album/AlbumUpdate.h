#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/album/AlbumRecord.h"

// What a job does with its album folder before the first fetch: first it
// finishes what a job stopped in the folder left in its journal; then a
// folder holding photos is squared with the page through its record, and a
// new folder takes over what an older folder of the same album holds.

struct AlbumUpdate {
  AlbumRecord record;      // the folder's photos now, numbered as the page; the record on disk
  std::vector<int> fetch;  // photo numbers still to fetch, rising
  int moved = 0;           // photos renamed to a new number
  int removed = 0;         // photos moved to the subfolder of those no longer listed
  int taken = -1;          // photos taken over from an older folder; -1 when none was used
  // False when the folder holds a record file that is not this program's to
  // replace (broken, foreign, newer, too large, a link): the job then leaves
  // it as it is and handles the folder by its file names alone.
  bool recordWritable = true;
  // True when the record file holds `record` as it is, written by the update.
  bool recordWritten = false;
  // Page numbers, rising, whose file holds something else that could not
  // move away: never fetched over, so their photos could not be saved.
  std::vector<int> unsaved;
  // Lines for the end message (GBK): photos that could not be saved and why,
  // links left alone, a record left as it is.
  std::vector<std::string> notes;
  // Why the preparation failed (GBK); empty when it did not. The job then
  // ends with it and fetches nothing.
  std::string problem;
};

// Prepares `albumFolder` (GBK, existing) in `albumRoot` for the page's
// `addresses` (photo i is addresses[i-1]); `album` names the page address,
// album name, count text and listed count (its photos are ignored). Throws
// nothing: a failure of any kind ends in `problem`. Blocking file access:
// run it off the GUI thread.
AlbumUpdate PrepareAlbumUpdate(std::string_view albumRoot, std::string_view albumFolder,
                               const AlbumRecord& album,
                               const std::vector<std::string>& addresses) noexcept;

// The status words for the update's start (GBK); empty when nothing is worth
// saying. Example: "已有30张,新照片2张", or "3张照片换了位置,1张已不在相册中".
std::string AlbumUpdateStatus(const AlbumUpdate& update);
