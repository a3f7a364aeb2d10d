#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/MappedFile.h"

struct stat;

namespace platform {

// File-system calls on the program's GBK path texts; each converts the path
// to UTF-8, the file names' encoding on this desktop, before it reaches the
// system. None of them touches the toolkit, so any thread may call them.

// Separates a folder from the names in it, in the paths these calls take.
inline constexpr char kPathSeparator = '/';

// The separator as a text, for joining paths.
inline constexpr std::string_view kPathSeparatorText{&kPathSeparator, 1};

// The folder that holds the running program, in GBK, without a trailing
// separator; empty when the system cannot tell.
std::string ProgramDirectory();

// True when the path names an existing file or folder.
bool PathExists(std::string_view path);

// What identifies a file's content on disk without reading it, as a version
// control index keeps it: a file whose stamp is unchanged was not written.
struct FileStamp {
  std::int64_t bytes = 0;
  std::int64_t modifiedNs = 0;  // st_mtim in nanoseconds since 1970
  std::int64_t changedNs = 0;   // st_ctim: any write, rename, link or time change sets it
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const FileStamp&) const = default;
};

// What a directory entry is, its symbolic link not followed.
enum class EntryKind { kMissing, kFile, kFolder, kLink, kOther };

struct EntryFacts {
  EntryKind kind = EntryKind::kMissing;
  FileStamp stamp;  // of a file; bytes 0 for anything else
};

// The entry `path` (GBK) names, looked at without following a symbolic link
// (lstat). A missing entry, or one that cannot be looked at, is kMissing.
EntryFacts LookAt(std::string_view path);

// The facts of a status that lstat or fstat gave.
EntryFacts FactsOf(const struct ::stat& status);

// The system's words for an errno value, in GBK. Example: EACCES gives
// "Permission denied" (in GBK).
std::string ErrorText(int error);

// The size in bytes of the regular file at path; -1 when there is none.
std::int64_t FileSize(std::string_view path);

// Creates one folder, not its parents, with the user's default permissions;
// true when it was created.
bool CreateFolder(std::string_view path);

// True when files can be made in and removed from the folder `path` (GBK)
// by this program's user.
bool MayChangeFolder(std::string_view path);

// Makes the folder when it is missing (one level) and checks that files can
// be made in it; the empty text when they can, else the system's reason in
// GBK. A symbolic link in its place is refused, not followed, so that a job
// never writes, moves or reads through it. Example: a regular file at path
// gives "Not a directory" (in GBK).
std::string PrepareFolder(std::string_view path);

// Renames `fromUtf8` to `toUtf8` (UTF-8 paths) unless `toUtf8` exists, which
// is never replaced; true when it did. On failure errno says why (EEXIST: the
// name is taken).
bool RenameWithoutReplacing(const std::string& fromUtf8, const std::string& toUtf8);

// Writes the bytes as the whole content of the file at path, replacing any
// file of that name; true when they are all on disk under that name. On any
// failure the name keeps what it had before and no temporary file remains.
bool WriteFileAtomically(std::string_view path, std::span<const unsigned char> bytes);

// Removes the file at path (not a folder); true when it was removed.
bool RemoveFile(std::string_view path);

// A hidden file beside its target that takes the target's new content piece
// by piece and replaces the target only once it is whole and on disk, so that
// the target's name never holds part of a content. Unless committed, the file
// is removed when the object goes. One thread at a time may use it.
class TemporaryFile {
public:
  // Creates the hidden file in the folder of `target` (GBK); Ready() tells
  // whether that worked.
  explicit TemporaryFile(std::string_view target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // True while the file exists and every call so far succeeded.
  bool Ready() const { return fd_ >= 0 && !failed_; }

  // Drops what was written, so that the content starts again; false on failure.
  bool Restart();

  // Adds bytes at the end of the content; false on failure.
  bool Append(std::span<const unsigned char> bytes);

  // Puts the content on disk (fsync) and closes the file; false on failure.
  bool Flush();

  // The flushed content, mapped read-only, to be looked at before Commit();
  // nullopt before Flush(), after Discard() or when it cannot be mapped.
  std::optional<MappedFile> MapContent() const;

  // Renames the flushed file to the target's name unless that name exists:
  // an existing file, whatever it holds, is never replaced. True when the
  // target now holds the content; on failure the hidden file is removed.
  bool Commit();

  // As Commit, but replaces the target: for files that only this program
  // writes, such as a record rewritten whole.
  bool CommitReplacing();

  // Removes the hidden file; later calls fail.
  void Discard();

  // The bytes written since the last restart.
  std::int64_t Size() const { return size_; }

private:
  bool Finish(bool replacing);

  std::string target_;     // UTF-8
  std::string temporary_;  // UTF-8; empty once gone
  int fd_ = -1;
  bool failed_ = false;
  bool flushed_ = false;
  std::int64_t size_ = 0;
};

// Removes the hidden files that a TemporaryFile or a copy of TakeOverFile
// leaves when the program is killed (".N.jpg.part-XXXXXX",
// ".N.jpg.take-XXXXXX"), from `folder` (GBK); those that a TemporaryFile of
// this process holds at the moment stay. Links of those names are left alone.
void RemoveLeftoverTemporaryFiles(std::string_view folder);

}  // namespace platform
