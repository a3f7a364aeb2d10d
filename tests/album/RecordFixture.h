#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/album/AlbumRecord.h"

// Album folders made on disk for the record tests: each photo's bytes name
// its address, so that a test can tell which photo a file holds.

// The bytes a photo from `address` is made of: its length varies with the
// address, as real photos' sizes do, unless `size` gives it.
std::string PhotoBytes(const std::string& address, std::size_t size = 0);

// The SHA-256 (hex) of `bytes`.
std::string DigestOf(const std::string& bytes);

// Writes `bytes` as the file `path`. Every path here is GBK, as the program's.
void WriteBytes(const std::string& path, const std::string& bytes);

// The file's content; "<missing>" when there is none.
std::string ReadBytes(const std::string& path);

// Writes photo i from addresses[i-1] into `folder` for each i in `numbers`
// (all when empty) and the record that lists them, each photo with its
// file's stamp, as a job leaves them; the record is dated a second later
// than the photos, as one written after them.
AlbumRecord MakeAlbumFolder(const std::string& folder, const AlbumRecord& album,
                            const std::vector<std::string>& addresses,
                            const std::vector<int>& numbers = {}, std::size_t photoSize = 0);

// Sets the modification time of `path` (GBK) `seconds` after its last change.
void DateAfterChange(const std::string& path, int seconds);

// The hidden files under `folder` that a job leaves only when stopped: a
// photo between two renames, a temporary or a takeover's file, a journal.
std::vector<std::string> HiddenLeftovers(const std::string& folder);

// Every file under `folder` (relative UTF-8 name → content), subfolders included,
// for before-and-after comparisons.
std::map<std::string, std::string> FolderContents(const std::string& folder);

// The modification time (seconds) of every file under `folder`.
std::map<std::string, std::int64_t> FolderTimes(const std::string& folder);
