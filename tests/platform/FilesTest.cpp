/*
 * Checks the file operations against a real temporary folder: paths given in GBK, writes that must
 * appear whole or not at all, hidden temporary files that take their target's name on commit, the
 * sweep of leftovers, and the making of a folder. Most tests act through the platform calls and
 * then look at the disk by independent means, ReadFile for the bytes and Names for what the folder
 * holds. A temporary file goes through append, flush and commit in that order. Two tests change
 * settings of the whole process, the umask and the file-size limit, and put them back before they
 * check results.
 */
#include <glib.h>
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
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "tests/support/FileManagerFixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// A file that cannot be opened reads as an empty string, just as an empty file does. A test that
// expects no bytes therefore needs Names or an existence check beside it.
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
  // The same name as a UTF-8 literal, which reaches the disk without the conversion under test.
  // Were both sides built from GBK, a wrong conversion could agree with itself.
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
  // Neither a nor b exists, so making b must fail, and it must not leave a behind as a half-made
  // path.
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
    // The cases share one name, so the file of the case before must go first; otherwise "empty
    // photo" would replace "photo bytes" instead of creating a file.
    fs::remove(path);
    if (!c.before.empty()) std::ofstream(path) << c.before;

    EXPECT_TRUE(platform::WriteFileAtomically(path, Bytes(c.bytes)));
    EXPECT_EQ(ReadFile(path), c.bytes);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"1.jpg"});
  }
}

TEST(FilesTest, AtomicWriteGivesTheUsersDefaultMode) {
  TempFolder folder;
  // The mode depends on the umask of whoever runs the test, so it is fixed here: 0666 without the
  // bits of 022 gives 0644. A temporary file made by mkstemp starts as 0600, which others could
  // not read.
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
  // The second case needs this folder in place before its write. It also makes the expected
  // listing the same for each case: "taken" and no temporary file.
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
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error instead, here after at most 4096 of the 10000 bytes.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const bool written = platform::WriteFileAtomically(path, Bytes(std::string(10000, 'x')));
  // The limit holds for every file this process writes, a test log included, so it is lifted
  // before the checks below can report anything.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path), "old photo");
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"1.jpg"});
}

TEST(FilesTest, FileSizeTellsMissingAndEmptyFilesApart) {
  TempFolder folder;
  std::ofstream(folder.Path() + "/empty.jpg").close();
  std::ofstream(folder.Path() + "/photo.jpg") << "jpeg";
  fs::create_directory(folder.Path() + "/folder.jpg");
  EXPECT_EQ(platform::FileSize(folder.Path() + "/missing.jpg"), -1);
  EXPECT_EQ(platform::FileSize(folder.Path() + "/empty.jpg"), 0);
  EXPECT_EQ(platform::FileSize(folder.Path() + "/photo.jpg"), 4);
  EXPECT_EQ(platform::FileSize(folder.Path() + "/folder.jpg"), -1) << "not a regular file";
}

TEST(FilesTest, ATemporaryFileTakesItsTargetsNameOnlyWhenCommitted) {
  TempFolder folder;
  const std::string target = folder.Path() + "/1.jpg";
  {
    // The inner scope ends this file without a successful commit, so that its destructor must
    // remove the hidden file; the empty listing after the block shows that it did.
    platform::TemporaryFile file(target);
    ASSERT_TRUE(file.Ready());
    EXPECT_TRUE(file.Append(Bytes("a redirect's body")));
    EXPECT_TRUE(file.Restart());
    EXPECT_TRUE(file.Append(Bytes("new ")));
    EXPECT_TRUE(file.Append(Bytes("photo")));
    // Restart dropped the redirect's body from the count as well: "new " and "photo" make 4 + 5 =
    // 9.
    EXPECT_EQ(file.Size(), 9);
    EXPECT_EQ(Names(folder.Path()).size(), 1U) << "the hidden file alone";
    EXPECT_FALSE(fs::exists(target)) << "no target until the commit";
    EXPECT_FALSE(file.Commit()) << "not flushed yet";
  }
  EXPECT_TRUE(Names(folder.Path()).empty());

  platform::TemporaryFile file(target);
  EXPECT_TRUE(file.Append(Bytes("new photo")));
  EXPECT_TRUE(file.Flush());
  EXPECT_FALSE(file.Append(Bytes("more"))) << "closed by the flush";
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(target), "new photo");
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"1.jpg"});
}

TEST(FilesTest, ACommitNeverReplacesAFileButARewriteDoes) {
  TempFolder folder;
  const std::string target = folder.Path() + "/1.jpg";
  std::ofstream(target) << "old photo";
  platform::TemporaryFile file(target);
  EXPECT_TRUE(file.Append(Bytes("new photo")) && file.Flush());
  EXPECT_FALSE(file.Commit()) << "the name holds a file";
  EXPECT_EQ(ReadFile(target), "old photo");
  // The file object is still alive here, so it was the failed commit that removed the hidden file,
  // not the destructor.
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"1.jpg"}) << "nothing hidden is left";

  platform::TemporaryFile rewrite(target);
  EXPECT_TRUE(rewrite.Append(Bytes("new photo")) && rewrite.Flush());
  EXPECT_TRUE(rewrite.CommitReplacing());
  EXPECT_EQ(ReadFile(target), "new photo");
}

TEST(FilesTest, ADiscardedTemporaryFileLeavesNothingAndRefusesMore) {
  TempFolder folder;
  platform::TemporaryFile file(folder.Path() + "/1.jpg");
  EXPECT_TRUE(file.Append(Bytes("half a photo")));
  file.Discard();
  EXPECT_FALSE(file.Ready());
  EXPECT_FALSE(file.Append(Bytes("more")));
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(Names(folder.Path()).empty());

  // With no parent folder the hidden file cannot be made either. The constructor reports this
  // through Ready, and later appends are refused.
  platform::TemporaryFile nowhere(folder.Path() + "/missing/1.jpg");
  EXPECT_FALSE(nowhere.Ready());
  EXPECT_FALSE(nowhere.Append(Bytes("x")));
}

TEST(FilesTest, LeftoverTemporaryFilesGoButHeldOnesAndOthersStay) {
  TempFolder folder;
  for (const char* name : {".1.jpg.part-Ab12Cd", ".10.jpg.part-zzzzzz", ".notes", "2.jpg",
                           "3.jpg.part-Ab12Cd", ".part-Ab12Cd", ".5.jpg.take-Xy34Zw"}) {
    std::ofstream(folder.Path() + "/" + name) << "x";
  }
  platform::TemporaryFile held(folder.Path() + "/4.jpg");
  ASSERT_TRUE(held.Append(Bytes("in flight")));
  platform::RemoveLeftoverTemporaryFiles(folder.Path());
  std::vector<std::string> names = Names(folder.Path());
  // Of the seven files made above, three go: .1.jpg.part-Ab12Cd, .10.jpg.part-zzzzzz and
  // .5.jpg.take-Xy34Zw. The four others and the held file make five. A leftover needs both the
  // leading dot and a target's name before its suffix, so 3.jpg.part-Ab12Cd and .part-Ab12Cd stay.
  ASSERT_EQ(names.size(), 5U);
  // The held file's suffix is not known beforehand, so it is checked by its beginning and taken
  // out of the list. It sorts first because '4' comes before the letters that follow the dot in
  // the other hidden names.
  EXPECT_TRUE(names[0].starts_with(".4.jpg.part-")) << names[0];
  names.erase(names.begin());
  EXPECT_EQ(names,
            (std::vector<std::string>{".notes", ".part-Ab12Cd", "2.jpg", "3.jpg.part-Ab12Cd"}));
  EXPECT_TRUE(held.Flush() && held.Commit());
  EXPECT_EQ(ReadFile(folder.Path() + "/4.jpg"), "in flight");
}

TEST(FilesTest, PrepareFolderMakesTheFolderOrGivesTheSystemsReason) {
  TempFolder folder;
  std::ofstream(folder.Path() + "/file") << "not a folder";
  fs::create_directory(folder.Path() + "/there");
  struct Case {
    const char* name;
    std::string path;
    int error;  // 0: the folder is ready
  };
  const Case cases[] = {
      {"missing", folder.Path() + "/new", 0},
      {"there already", folder.Path() + "/there", 0},
      {"a file in its place", folder.Path() + "/file", ENOTDIR},
      {"a missing parent", folder.Path() + "/none/new", ENOENT},
      {"a name too long", folder.Path() + "/" + std::string(256, 'n'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = platform::PrepareFolder(c.path);
    EXPECT_EQ(reason, c.error ? platform::Utf8ToGbk(g_strerror(c.error)) : "");
    // Without an error code, is_directory would throw for the name that is too long, and the test
    // would end there. The 256 letters are one more than the 255 bytes that Linux file systems
    // commonly allow in a name.
    std::error_code ignored;
    EXPECT_EQ(fs::is_directory(c.path, ignored), c.error == 0);
  }
  // A link in the folder's place is never followed: nothing is written through it.
  fs::create_directory_symlink(folder.Path() + "/there", folder.Path() + "/link");
  // The link leads to a folder that exists, so a check that followed it would find nothing wrong
  // and return an empty reason.
  EXPECT_EQ(platform::PrepareFolder(folder.Path() + "/link"), "是符号链接,未跟随"_gbk);
}

}  // namespace
