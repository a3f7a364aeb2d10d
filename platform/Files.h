#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

// File-system calls on the program's GBK path texts; each converts the path
// to UTF-8, the file names' encoding on this desktop, before it reaches the
// system.

// Separates a folder from the names in it, in the paths these calls take.
inline constexpr char kPathSeparator = '/';

// The separator as a text, for joining paths.
inline constexpr std::string_view kPathSeparatorText{&kPathSeparator, 1};

// The folder that holds the running program, in GBK, without a trailing
// separator; empty when the system cannot tell.
std::string ProgramDirectory();

// True when the path names an existing file or folder.
bool PathExists(std::string_view path);

// Creates one folder, not its parents, with the user's default permissions;
// true when it was created.
bool CreateFolder(std::string_view path);

// Writes the bytes as the whole content of the file at path, replacing any
// file of that name; true when they are all on disk under that name. On any
// failure the name keeps what it had before and no temporary file remains.
bool WriteFileAtomically(std::string_view path, std::span<const unsigned char> bytes);

}  // namespace platform
