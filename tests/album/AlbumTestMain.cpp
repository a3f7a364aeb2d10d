// The main of the in-process album tests: a session bus of their own with a
// stand-in file manager comes first, since the program binds to the bus
// once, then the toolkit starts on this thread, the tests' GUI thread.
#include "tests/album/AlbumTestMain.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "http/HttpFetch.h"
#include "platform/MainLoop.h"
#include "platform/Toolkit.h"
#include "tests/folder/FileManagerFixture.h"

namespace {
FakeFileManager* fileManager = nullptr;
}

const FakeFileManager& TheFileManager() { return *fileManager; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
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
