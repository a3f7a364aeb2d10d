#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folders of the user and of the system that decide where albums go, on
// the program's GBK path texts.

// The user's pictures folder as the desktop names it (the XDG user folder),
// or "Pictures" in the home folder where none is named; GBK.
std::string PicturesDirectory();

// The user's data folder (XDG data home: $XDG_DATA_HOME, or .local/share in
// the home folder); GBK.
std::string UserDataDirectory();

// True when the calling user may create files in the folder.
bool FolderWritable(std::string_view path);

// The path made absolute against the current folder, with "." and ".."
// and doubled separators taken out by its text alone, so that the folder
// need not exist yet. Example: "albums/../new" in /home/ann gives "/home/ann/new".
std::string AbsolutePath(std::string_view path);

// The path with every symbolic link, "." and ".." resolved; the path as given
// when it cannot be resolved (it does not exist, for example).
std::string CanonicalPath(std::string_view path);

// Creates the folder and every missing folder above it; true when it is a
// folder afterwards.
bool CreateFolders(std::string_view path);

}  // namespace platform
