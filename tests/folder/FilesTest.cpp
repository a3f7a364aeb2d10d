#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/GbkLiteral.h"
#include "tests/folder/DesktopFixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Every name in the folder, so that a leftover temporary file shows up.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FilesTest, ProgramDirectoryIsTheFolderOfThisTest) {
  EXPECT_EQ(platform::ProgramDirectory(), FOLDER_TEST_BINARY_DIR);
}

TEST(FilesTest, GbkPathsReachTheirUtf8Names) {
  TempFolder folder;
  const std::string album = folder.Path() + "/相册_共2张"_gbk;  // GBK in this program
  const fs::path albumOnDisk = fs::path(folder.Path()) / u8"相册_共2张";

  EXPECT_FALSE(platform::PathExists(album));
  EXPECT_TRUE(platform::CreateFolder(album));
  EXPECT_TRUE(fs::is_directory(albumOnDisk));
  EXPECT_TRUE(platform::PathExists(album));
  EXPECT_FALSE(platform::CreateFolder(album)) << "it exists already";

  EXPECT_TRUE(platform::WriteFileAtomically(album + "/照片.jpg"_gbk, Bytes("jpeg")));
  EXPECT_EQ(ReadFile(albumOnDisk / u8"照片.jpg"), "jpeg");
  EXPECT_TRUE(platform::PathExists(album + "/照片.jpg"_gbk));
}

TEST(FilesTest, CreateFolderMakesOneLevelOnly) {
  TempFolder folder;
  EXPECT_FALSE(platform::CreateFolder(folder.Path() + "/a/b"));
  EXPECT_FALSE(fs::exists(folder.Path() + "/a"));
}

TEST(FilesTest, AtomicWriteLeavesOnlyTheWholeFile) {
  TempFolder folder;
  const std::string big(3 << 20, 'x');
  struct Case {
    const char* name;
    std::string before;  // empty: no file before the write
    std::string bytes;
  };
  const Case cases[] = {
      {"new file", "", "photo bytes"},
      {"empty photo", "", ""},
      {"replaced file", "old photo", "new photo"},
      {"several megabytes", "", big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Path() + "/1.jpg";
    fs::remove(path);
    if (!c.before.empty()) std::ofstream(path) << c.before;

    EXPECT_TRUE(platform::WriteFileAtomically(path, Bytes(c.bytes)));
    EXPECT_EQ(ReadFile(path), c.bytes);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"1.jpg"});
  }
}

TEST(FilesTest, AtomicWriteGivesTheUsersDefaultMode) {
  TempFolder folder;
  const mode_t previous = umask(022);
  EXPECT_TRUE(platform::WriteFileAtomically(folder.Path() + "/1.jpg", Bytes("jpeg")));
  umask(previous);
  struct stat status;
  ASSERT_EQ(stat((folder.Path() + "/1.jpg").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(FilesTest, FailedWritesLeaveNoFile) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string path;
    bool isFolder;  // the name is taken by a folder, which must survive
  };
  const Case cases[] = {
      {"missing folder", folder.Path() + "/missing/1.jpg", false},
      {"name taken by a folder", folder.Path() + "/taken", true},
      {"folder path", folder.Path() + "/", true},
  };
  fs::create_directory(folder.Path() + "/taken");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::WriteFileAtomically(c.path, Bytes("jpeg")));
    EXPECT_EQ(fs::is_directory(c.path), c.isFolder);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"taken"});
  }
}

// A file-size limit makes the write fail part way, as a full disk would.
TEST(FilesTest, WriteCutShortKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.Path() + "/1.jpg";
  std::ofstream(path) << "old photo";

  rlimit previous;
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  small.rlim_cur = 4096;
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const bool written = platform::WriteFileAtomically(path, Bytes(std::string(10000, 'x')));
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path), "old photo");
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"1.jpg"});
}

}  // namespace
