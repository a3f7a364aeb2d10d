// The main of the in-process album tests: the command line names an album
// root of the program's own, a session bus of their own with a stand-in file
// manager comes first, since the program binds to the bus once, then the
// toolkit starts on this thread, the tests' GUI thread.
#include "tests/support/AlbumTestMain.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/window/CommandLine.h"
#include "http/HttpFetch.h"
#include "platform/MainLoop.h"
#include "platform/Toolkit.h"
#include "tests/support/FileManagerFixture.h"

namespace {

FakeFileManager* fileManager = nullptr;
std::string albumRoot;

// The temporary folder of this run's albums, removed when the run ends.
class AlbumRootFolder {
public:
  AlbumRootFolder() {
    GError* error = nullptr;
    if (gchar* made = g_dir_make_tmp("vantoro-albums-XXXXXX", &error)) {
      // The path the program reaches it by, so that texts that name it match.
      albumRoot = std::filesystem::canonical(made).string();
      g_free(made);
    } else {
      fprintf(stderr, "no temporary album root: %s\n", error->message);
      g_error_free(error);
    }
  }
  ~AlbumRootFolder() {
    std::error_code ignored;
    if (!albumRoot.empty()) std::filesystem::remove_all(albumRoot, ignored);
  }
  AlbumRootFolder(const AlbumRootFolder&) = delete;
  AlbumRootFolder& operator=(const AlbumRootFolder&) = delete;
};

}  // namespace

const FakeFileManager& TheFileManager() { return *fileManager; }

const std::string& TestAlbumRoot() { return albumRoot; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const AlbumRootFolder root;
  if (albumRoot.empty()) return 1;
  std::string programName = "vantoro";
  std::string option = "--album-folder=" + albumRoot;
  char* arguments[] = {programName.data(), option.data(), nullptr};
  if (const std::optional<int> refused = ReadCommandLine(2, arguments)) return *refused;
  PrivateBus bus;
  FakeFileManager manager("accept");
  if (!manager.Ready()) {
    fprintf(stderr, "the stand-in file manager did not start\n");
    return 1;
  }
  fileManager = &manager;
  // The program's main loop owns the main context for as long as it runs;
  // the tests drive the loop from this thread and own it the same way, so
  // that no other thread can ever dispatch its events.
  g_main_context_acquire(nullptr);
  if (!platform::InitializeToolkit()) {
    fprintf(stderr, "no display: run the GUI tests under xvfb-run\n");
    return 1;
  }
  http::SetCompletionPoster(platform::PostToMainLoop);
  return RUN_ALL_TESTS();
}
