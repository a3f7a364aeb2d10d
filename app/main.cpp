#include <optional>

#include "app/album/AlbumLocation.h"
#include "app/window/CommandLine.h"
#include "app/window/MainForm.h"
#include "http/HttpFetch.h"
#include "platform/MainLoop.h"
#include "platform/ProcessMemory.h"
#include "platform/Toolkit.h"

int main(int argc, char** argv) {
  platform::ReturnBigBlocksWhenFreed();
  // Every pass of this run saves into the one root chosen here.
  AlbumRoot();
  if (const std::optional<int> exitCode = ReadCommandLine(argc, argv)) return *exitCode;
  if (!platform::InitializeToolkit()) return 0;
  http::SetCompletionPoster(platform::PostToMainLoop);
  CreateMainForm();
  RunMessageLoop(MainForm);
  ReleaseMainForm();
  return 0;
}
