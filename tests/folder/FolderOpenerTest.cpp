// The folder opener against a stand-in file manager on a bus of the test's
// own. The binding to the bus is made once per process, so every test here
// shares that one bus; each test starts a fresh stand-in on it.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/FolderOpener.h"
#include "platform/FileManager.h"
#include "platform/GbkLiteral.h"
#include "tests/folder/FileManagerFixture.h"

namespace {

FolderHandler* folderHandler = nullptr;

class FolderOpenerTest : public testing::Test {
protected:
  // The album folder beside the program, as the album pass names it: GBK
  // text in the program, UTF-8 on disk and percent-escaped UTF-8 in the URI.
  inline static const std::string kAlbumGbk = "相册_共3张"_gbk;
  static constexpr const char8_t* kAlbumUtf8 = u8"相册_共3张";
  static constexpr const char* kAlbumEscaped = "%E7%9B%B8%E5%86%8C_%E5%85%B13%E5%BC%A0";

  void SetUp() override {
    std::filesystem::create_directory(std::filesystem::path(folder.Path()) / kAlbumUtf8);
  }

  std::string AlbumPath() const { return folder.Path() + "/" + kAlbumGbk; }
  std::string AlbumUri() const { return "file://" + folder.Path() + "/" + kAlbumEscaped; }

  TempFolder folder;
};

TEST_F(FolderOpenerTest, AcceptedItemsArriveAsFileUris) {
  FakeFileManager fileManager("accept");
  ASSERT_TRUE(fileManager.Ready());
  const std::string photo = folder.Path() + "/1.jpg";
  std::FILE* created = std::fopen(photo.c_str(), "w");
  ASSERT_NE(created, nullptr);
  std::fclose(created);

  struct Case {
    std::string path;
    bool rename;
    std::string expectedUri;
  };
  const Case cases[] = {
      // A trailing separator names the folder itself, to be selected in its parent.
      {AlbumPath() + "/", false, AlbumUri()},
      {AlbumPath(), false, AlbumUri()},
      {photo, false, "file://" + photo},
      // The service has no edit mode: a rename request selects the item all the same.
      {AlbumPath() + "/", true, AlbumUri()},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path + (cases[i].rename ? " (rename)" : ""));
    EXPECT_TRUE(OpenFolderAndSelect(cases[i].path, cases[i].rename));
    const auto calls = fileManager.Calls();
    ASSERT_EQ(calls.size(), i + 1);
    EXPECT_EQ(calls[i].uris, std::vector<std::string>{cases[i].expectedUri});
  }
  EXPECT_EQ(platform::FileItemsAlive(), 0);
}

TEST_F(FolderOpenerTest, RemovedPathSendsNothing) {
  FakeFileManager fileManager("accept");
  ASSERT_TRUE(fileManager.Ready());
  const std::string removed = folder.Path() + "/removed";
  std::filesystem::create_directory(removed);
  std::filesystem::remove(removed);

  EXPECT_FALSE(OpenFolderAndSelect(removed + "/", false));
  // A later call's arrival shows that the first would have arrived before it.
  EXPECT_TRUE(OpenFolderAndSelect(AlbumPath() + "/", false));
  const auto calls = fileManager.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uris, std::vector<std::string>{AlbumUri()});
  EXPECT_TRUE(folderHandler->Launches().empty());
}

TEST_F(FolderOpenerTest, RefusalYieldsFalseAndReleasesTheItem) {
  FakeFileManager fileManager("refuse");
  ASSERT_TRUE(fileManager.Ready());

  EXPECT_FALSE(OpenFolderAndSelect(AlbumPath() + "/", false));
  EXPECT_EQ(fileManager.Calls().size(), 1u);
  EXPECT_EQ(platform::FileItemsAlive(), 0);
  // A file manager that declined is still there: no second window is opened.
  EXPECT_TRUE(folderHandler->Launches().empty());
}

TEST_F(FolderOpenerTest, LaterCallsUseTheFirstBinding) {
  FakeFileManager fileManager("accept");
  ASSERT_TRUE(fileManager.Ready());

  EXPECT_TRUE(OpenFolderAndSelect(AlbumPath() + "/", false));
  EXPECT_TRUE(OpenFolderAndSelect(AlbumPath() + "/", false));
  const auto calls = fileManager.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // Each new connection to the bus gets a new unique name.
  EXPECT_EQ(calls[0].sender, calls[1].sender);
}

gboolean OnTick(gpointer ticks) {
  ++*static_cast<int*>(ticks);
  return G_SOURCE_CONTINUE;
}

TEST_F(FolderOpenerTest, EventsRunWhileTheFileManagerAnswers) {
  FakeFileManager fileManager("slow");
  ASSERT_TRUE(fileManager.Ready());
  int ticks = 0;
  const guint tick = g_timeout_add(50, OnTick, &ticks);

  EXPECT_TRUE(OpenFolderAndSelect(AlbumPath() + "/", false));
  g_source_remove(tick);
  EXPECT_GE(ticks, 3);
}

TEST_F(FolderOpenerTest, SilentFileManagerTimesOut) {
  FakeFileManager fileManager("silent");
  ASSERT_TRUE(fileManager.Ready());
  int ticks = 0;
  const guint tick = g_timeout_add(50, OnTick, &ticks);

  EXPECT_FALSE(OpenFolderAndSelect(AlbumPath() + "/", false));
  g_source_remove(tick);
  EXPECT_EQ(fileManager.Calls().size(), 1u);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(platform::FileItemsAlive(), 0);
  // It may still show the folder once it wakes: no second window is opened.
  EXPECT_TRUE(folderHandler->Launches().empty());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Both must be in place before the first GIO call reads the environment.
  FolderHandler handler;
  PrivateBus bus;
  if (bus.Address().empty()) {
    std::fprintf(stderr, "dbus-daemon did not start\n");
    return 1;
  }
  folderHandler = &handler;
  return RUN_ALL_TESTS();
}
