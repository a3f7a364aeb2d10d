/*
 * Builds album folders on disk and takes snapshots of them, so that tests can compare a folder
 * before and after a job. MakeAlbumFolder writes the photos first, then looks at each file for its
 * stamp, and writes the record last, dated after them. Paths arrive in GBK and are converted to
 * UTF-8 before they reach the file system.
 */
#include "tests/album/RecordFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/album/AlbumFolder.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Sha256.h"

namespace fs = std::filesystem;

std::string PhotoBytes(const std::string& address, std::size_t size) {
  std::string bytes = "\xFF\xD8\xFF photo from " + address + " ";
  // The padding is 10 to 106 characters: an address of 10 characters gives 70 % 97 + 10 = 80. A
  // given size shorter than the text in front would cut into the address, and photos could then no
  // longer be told apart.
  bytes.append(address.size() * 7 % 97 + 10, '#');
  if (size > 0) bytes.resize(size, '#');
  return bytes;
}

std::string DigestOf(const std::string& bytes) {
  platform::Sha256 digest;
  digest.Add(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  return digest.Hex();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(platform::GbkToUtf8(path), std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(platform::GbkToUtf8(path), std::ios::binary);
  if (!file) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(file), {});
}

AlbumRecord MakeAlbumFolder(const std::string& folder, const AlbumRecord& album,
                            const std::vector<std::string>& addresses,
                            const std::vector<int>& numbers, std::size_t photoSize) {
  fs::create_directories(platform::GbkToUtf8(folder));
  AlbumRecord record = album;
  record.photos.clear();
  // Numbers count from 1 and must not exceed the number of addresses, as each one indexes
  // `addresses` directly.
  std::vector<int> which = numbers;
  if (which.empty()) {
    for (int i = 1; i <= static_cast<int>(addresses.size()); ++i) which.push_back(i);
  }
  for (const int number : which) {
    const std::string& address = addresses[static_cast<std::size_t>(number - 1)];
    const std::string bytes = PhotoBytes(address, photoSize);
    WriteBytes(PhotoFile(folder, number), bytes);
    // The stamp is taken after the write, so it describes the file as it now lies there.
    const platform::EntryFacts facts = platform::LookAt(PhotoFile(folder, number));
    record.Put({number, address, static_cast<std::int64_t>(bytes.size()), DigestOf(bytes),
                "Sun, 06 Nov 1994 08:49:37 GMT", facts.stamp});
  }
  WriteAlbumRecord(folder, record);
  DateAfterChange(AlbumRecordPath(folder), 1);
  return record;
}

void DateAfterChange(const std::string& path, int seconds) {
  struct stat status;
  if (lstat(platform::GbkToUtf8(path).c_str(), &status) != 0) return;
  // Counts from the change time, not the old modification time, and leaves the access time alone.
  // A link is dated itself, not its target.
  timespec times[2] = {{0, UTIME_OMIT}, status.st_ctim};
  times[1].tv_sec += seconds;
  utimensat(AT_FDCWD, platform::GbkToUtf8(path).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> HiddenLeftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(platform::GbkToUtf8(folder))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".vantoro-move-") || name.find(".part-") != std::string::npos ||
        name.find(".take-") != std::string::npos || name == ".vantoro-journal.json") {
      found.push_back(name);
    }
  }
  return found;
}

std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  const fs::path root = platform::GbkToUtf8(folder);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // This test follows links, so a link to a file appears with its target's content.
    if (entry.is_regular_file()) {
      std::ifstream file(entry.path(), std::ios::binary);
      contents[fs::relative(entry.path(), root).string()] =
          std::string(std::istreambuf_iterator<char>(file), {});
    }
  }
  return contents;
}

std::map<std::string, std::int64_t> FolderTimes(const std::string& folder) {
  std::map<std::string, std::int64_t> times;
  const fs::path root = platform::GbkToUtf8(folder);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status;
    // Subfolders get an entry too, and whatever stat cannot reach, such as a dangling link, is
    // left out.
    if (stat(entry.path().c_str(), &status) == 0) {
      times[fs::relative(entry.path(), root).string()] = status.st_mtim.tv_sec;
    }
  }
  return times;
}
