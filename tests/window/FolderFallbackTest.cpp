// The folder opener where no file manager answers. Run twice by ctest: on a
// bus of the test's own that no file manager is on, and, with
// VANTORO_NO_SESSION_BUS set, with no session bus to reach at all.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/window/FolderOpener.h"
#include "platform/FileManager.h"
#include "tests/support/FileManagerFixture.h"
#include "tests/window/OpenAndWait.h"

namespace {

FolderHandler* folderHandler = nullptr;

TEST(FolderFallbackTest, OpensTheParentFolderWithTheDefaultHandler) {
  TempFolder folder;
  const std::string album = folder.Path() + "/album";
  std::filesystem::create_directory(album);

  EXPECT_FALSE(OpenAndWait(album + "/"));
  auto launches = folderHandler->WaitForLaunches(1);
  ASSERT_EQ(launches.size(), 1u);
  // GIO hands a local folder to the handler as its path.
  EXPECT_EQ(launches[0], folder.Path());
  EXPECT_EQ(platform::FileItemsAlive(), 0);

  // The program goes on: a second call falls back the same way.
  EXPECT_FALSE(OpenAndWait(album + "/"));
  launches = folderHandler->WaitForLaunches(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1], folder.Path());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A silent file manager is given up on sooner than the program would.
  platform::SetFileManagerTimeoutMs(1500);
  // Both must be in place before the first GIO call reads the environment.
  FolderHandler handler;
  folderHandler = &handler;
  std::unique_ptr<PrivateBus> bus;
  if (std::getenv("VANTORO_NO_SESSION_BUS")) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantoro-bus", 1);
  } else {
    bus = std::make_unique<PrivateBus>();
    if (bus->Address().empty()) {
      std::fprintf(stderr, "dbus-daemon did not start\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
