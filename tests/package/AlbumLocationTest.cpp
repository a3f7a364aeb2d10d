/*
 * Checks how the folder for albums is chosen, and the two platform calls that find the pictures
 * folder and create folders. The choice is tested as a table of facts passed to ChooseAlbumRoot,
 * so no case depends on the machine's real folders or rights. The other two tests work on real
 * folders under the temporary directory, named by process id and removed at the end. Paths are GBK
 * inside the program and UTF-8 on disk, so these tests convert wherever they touch the disk
 * themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/album/AlbumLocation.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "platform/UserFolders.h"

namespace {

// A folder named on the command line wins over everything else. Otherwise albums go beside the
// program only if its folder is known, writable, different from the install folder and outside the
// system folders; if not, they go to Vantoro in the pictures folder. For example, /usr/local/bin
// is writable for root and differs from /usr/bin, but still gives the pictures folder.
// /usrdata/bin is accepted, because /usr must match as a whole path segment.
TEST(AlbumLocationTest, AlbumsGoWhereTheUserSaysElseBesideAProgramOnlyWhereTheUserMayWrite) {
  const std::string pictures = "/home/ann/Pictures";
  const std::string inPictures = "/home/ann/Pictures/Vantoro";
  struct Case {
    const char* what;
    // Filled by position in the table: program folder, install folder, whether the program folder
    // is writable, pictures folder, and the folder named on the command line, empty if none.
    AlbumRootFacts facts;
    std::string root;
  };
  const Case cases[] = {
      {"a build tree",
       {"/home/ann/src/build/app", "/usr/local/bin", true, pictures, ""},
       "/home/ann/src/build/app"},
      {"a copied folder",
       {"/media/stick/vantoro", "/usr/bin", true, pictures, ""},
       "/media/stick/vantoro"},
      {"installed, run by root", {"/usr/bin", "/usr/bin", true, pictures, ""}, inPictures},
      {"installed, run by a user", {"/usr/bin", "/usr/bin", false, pictures, ""}, inPictures},
      {"installed into the home",
       {"/home/ann/.local/bin", "/home/ann/.local/bin", true, pictures, ""},
       inPictures},
      {"another system prefix, run by root",
       {"/usr/local/bin", "/usr/bin", true, pictures, ""},
       inPictures},
      {"an add-on folder, run by root",
       {"/opt/vantoro", "/usr/bin", true, pictures, ""},
       inPictures},
      {"the root folder", {"/", "/usr/bin", true, pictures, ""}, inPictures},
      {"a folder the user may not write",
       {"/srv/tools", "/usr/bin", false, pictures, ""},
       inPictures},
      {"a program folder the system cannot tell", {"", "/usr/bin", true, pictures, ""}, inPictures},
      {"a folder whose name only begins like a system one",
       {"/usrdata/bin", "/usr/bin", true, pictures, ""},
       "/usrdata/bin"},
      {"a folder named on the command line, installed",
       {"/usr/bin", "/usr/bin", false, pictures, "/home/ann/albums"},
       "/home/ann/albums"},
      {"a folder named on the command line, from a build tree",
       {"/home/ann/src/build/app", "/usr/local/bin", true, pictures, "/media/stick/albums"},
       "/media/stick/albums"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChooseAlbumRoot(c.facts), c.root);
  }
}

// GLib reads the user folders once per process: this is the only test here
// that asks for them, with a home and configuration of its own set first.
TEST(AlbumLocationTest, PicturesFolderIsTheOneTheDesktopNames) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vantoro-pictures-" + std::to_string(getpid()));
  // An ofstream does not create folders: without this the settings file would silently not be
  // written.
  std::filesystem::create_directories(home / ".config");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before GLib reads it.
  std::ofstream(home / ".config" / "user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"$HOME/" << platform::GbkToUtf8("图片"_gbk) << "\"\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

  // The settings file holds the name in UTF-8 and the expected value is GBK, so this also checks
  // the conversion back.
  EXPECT_EQ(platform::PicturesDirectory(), home.string() + "/" + "图片"_gbk);

  std::filesystem::remove_all(home);
}

TEST(AlbumLocationTest, CreateFoldersMakesEveryMissingFolderAbove) {
  const std::filesystem::path top =
      std::filesystem::temp_directory_path() / ("vantoro-folders-" + std::to_string(getpid()));
  // Three levels are missing at this point: top itself, the GBK-named folder and Vantoro.
  const std::string root = top.string() + "/" + "图片"_gbk + "/Vantoro";
  EXPECT_TRUE(platform::CreateFolders(root));
  // Looks for the UTF-8 name, which shows that the folder was not created under the raw GBK bytes.
  EXPECT_TRUE(std::filesystem::is_directory(top / platform::GbkToUtf8("图片"_gbk) / "Vantoro"));
  EXPECT_TRUE(platform::CreateFolders(root)) << "an existing folder is fine";
  std::ofstream(top / "file").close();
  EXPECT_FALSE(platform::CreateFolders(top.string() + "/file")) << "a file is not a folder";
  std::filesystem::remove_all(top);
}

}  // namespace
