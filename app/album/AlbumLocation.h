#pragma once

#include <string>

// What decides the folder that album folders go into (all paths GBK and
// canonical).
struct AlbumRootFacts {
  std::string programDirectory;           // the running program's folder; empty when unknown
  std::string installedProgramDirectory;  // where installation puts the program
  bool programDirectoryWritable = false;  // for the user running it
  std::string picturesDirectory;          // the user's pictures folder
  std::string givenFolder;                // named by the user (--album-folder); empty when not
};

// The folder the user named, when there is one; else beside the program when
// it runs from a folder the user may write that is neither the installed
// program folder nor a system folder (portable use); otherwise the folder
// "Vantoro" in the user's pictures folder.
// Example: {"/usr/bin", "/usr/bin", true, "/root/Pictures"} gives "/root/Pictures/Vantoro".
std::string ChooseAlbumRoot(const AlbumRootFacts& facts);

// Names the folder (GBK, absolute) that this run's albums go into, as the
// command line gives it; only before the first AlbumRoot(), which it decides.
void GiveAlbumRoot(std::string folder);

// This run's album root: chosen from the running program's facts at the first
// call, which start-up makes, and the same for every later call.
const std::string& AlbumRoot();

// AlbumRoot(), made with every missing folder above it first; the album job
// calls it as it makes an album folder, so the root is made on first use.
const std::string& EnsureAlbumRoot();
