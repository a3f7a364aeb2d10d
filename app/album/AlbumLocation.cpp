/*
 * Decides which folder the albums go to and keeps that answer for the life of the process.
 * AlbumRoot gathers the facts about the system on its first call, and ChooseAlbumRoot picks from
 * them without touching the disk. GiveAlbumRoot must therefore run before the first AlbumRoot or
 * EnsureAlbumRoot; a later call changes nothing.
 */
#include "app/album/AlbumLocation.h"

#include <string_view>
#include <utility>

#include "platform/Files.h"
#include "platform/UserFolders.h"
#include "text/Text.h"

namespace {

constexpr char kPicturesFolderName[] = "Vantoro";

// Folders of the system's own, where no album belongs whoever runs the
// program, root included; everything below them counts too.
constexpr std::string_view kSystemFolders[] = {"/usr",   "/bin", "/sbin", "/lib",
                                               "/lib64", "/opt", "/etc",  "/boot"};

bool IsInside(std::string_view path, std::string_view folder) {
  // The separator test keeps whole names apart: "/usr/bin" is inside "/usr", but "/usrdata" is
  // not.
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() &&
                            path[folder.size()] == platform::kPathSeparator);
}

// The folder GiveAlbumRoot named; read once, by the first AlbumRoot().
std::string& GivenAlbumRoot() {
  static std::string given;
  return given;
}

bool IsSystemFolder(std::string_view path) {
  // The root counts only as itself; otherwise every absolute path would be a system folder.
  if (path == platform::kPathSeparatorText) return true;
  for (std::string_view folder : kSystemFolders) {
    if (IsInside(path, folder)) return true;
  }
  return false;
}

}  // namespace

// A given folder wins outright. Next comes the program's own directory, if it is known, writable,
// not the installed one and outside the system folders. Example: a writable "/home/me/app" is used
// itself, while "/opt/app" leads to the pictures directory.
std::string ChooseAlbumRoot(const AlbumRootFacts& facts) {
  if (!facts.givenFolder.empty()) return facts.givenFolder;
  const bool portable = !facts.programDirectory.empty() && facts.programDirectoryWritable &&
                        facts.programDirectory != facts.installedProgramDirectory &&
                        !IsSystemFolder(facts.programDirectory);
  if (portable) return facts.programDirectory;
  return JoinTexts(facts.picturesDirectory, platform::kPathSeparatorText, kPicturesFolderName);
}

void GiveAlbumRoot(std::string folder) { GivenAlbumRoot() = std::move(folder); }

const std::string& AlbumRoot() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const std::string root = [] {
    AlbumRootFacts facts;
    facts.givenFolder = GivenAlbumRoot();
    facts.programDirectory = platform::ProgramDirectory();
    facts.installedProgramDirectory = platform::CanonicalPath(VANTORO_INSTALL_BINDIR);
    // Relies on programDirectory being filled in above; an empty one is never probed.
    facts.programDirectoryWritable =
        !facts.programDirectory.empty() && platform::FolderWritable(facts.programDirectory);
    facts.picturesDirectory = platform::PicturesDirectory();
    return ChooseAlbumRoot(facts);
  }();
  return root;
}

const std::string& EnsureAlbumRoot() {
  const std::string& root = AlbumRoot();
  // The path is fixed but the folder's presence is tested at each call, so one deleted meanwhile
  // is created anew.
  if (!platform::PathExists(root)) platform::CreateFolders(root);
  return root;
}
