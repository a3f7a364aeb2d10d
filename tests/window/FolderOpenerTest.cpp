// The folder opener against a stand-in file manager on a bus of the test's
// own. The binding to the bus is made once per process, so every test here
// shares that one bus; each test starts a fresh stand-in on it.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/window/FolderOpener.h"
#include "platform/FileManager.h"
#include "platform/GbkLiteral.h"
#include "tests/support/FileManagerFixture.h"
#include "tests/window/OpenAndWait.h"

namespace {

FolderHandler* folderHandler = nullptr;

class FolderOpenerTest : public testing::Test {
protected:
  // The album folder beside the program, as the album job names it: GBK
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
    std::string expectedUri;
  };
  const Case cases[] = {
      // A trailing separator names the folder itself, to be selected in its parent.
      {AlbumPath() + "/", AlbumUri()},
      {AlbumPath(), AlbumUri()},
      {photo, "file://" + photo},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_TRUE(OpenAndWait(cases[i].path));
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

  EXPECT_FALSE(OpenAndWait(removed + "/"));
  // A later call's arrival shows that the first would have arrived before it.
  EXPECT_TRUE(OpenAndWait(AlbumPath() + "/"));
  const auto calls = fileManager.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].uris, std::vector<std::string>{AlbumUri()});
  EXPECT_TRUE(folderHandler->Launches().empty());
}

TEST_F(FolderOpenerTest, RefusalYieldsFalseAndReleasesTheItem) {
  FakeFileManager fileManager("refuse");
  ASSERT_TRUE(fileManager.Ready());

  EXPECT_FALSE(OpenAndWait(AlbumPath() + "/"));
  EXPECT_EQ(fileManager.Calls().size(), 1u);
  EXPECT_EQ(platform::FileItemsAlive(), 0);
  // A file manager that declined is still there: no second window is opened.
  EXPECT_TRUE(folderHandler->Launches().empty());
}

TEST_F(FolderOpenerTest, LaterCallsUseTheFirstBinding) {
  FakeFileManager fileManager("accept");
  ASSERT_TRUE(fileManager.Ready());

  EXPECT_TRUE(OpenAndWait(AlbumPath() + "/"));
  EXPECT_TRUE(OpenAndWait(AlbumPath() + "/"));
  const auto calls = fileManager.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // Each new connection to the bus gets a new unique name.
  EXPECT_EQ(calls[0].sender, calls[1].sender);
}

TEST_F(FolderOpenerTest, ReturnsAtOnceWhileTheFileManagerTakesItsTime) {
  FakeFileManager fileManager("slow");
  ASSERT_TRUE(fileManager.Ready());
  const gint64 start = g_get_monotonic_time();
  bool accepted = false;
  platform::PendingCall call =
      OpenFolderAndSelect(AlbumPath() + "/", [&accepted](bool answer) { accepted = answer; });
  EXPECT_LT(g_get_monotonic_time() - start, gint64{200} * 1000);
  EXPECT_FALSE(accepted);
  while (call.Pending() && g_get_monotonic_time() - start < gint64{5} * G_USEC_PER_SEC)
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(accepted);
}

TEST_F(FolderOpenerTest, SilentFileManagerTimesOut) {
  FakeFileManager fileManager("silent");
  ASSERT_TRUE(fileManager.Ready());
  EXPECT_FALSE(OpenAndWait(AlbumPath() + "/"));
  EXPECT_EQ(fileManager.Calls().size(), 1u);
  EXPECT_EQ(platform::FileItemsAlive(), 0);
  // It may still show the folder once it wakes: no second window is opened.
  EXPECT_TRUE(folderHandler->Launches().empty());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A silent file manager is given up on sooner than the program would.
  platform::SetFileManagerTimeoutMs(1500);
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
