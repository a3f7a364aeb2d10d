#include <optional>

#include "app/window/CommandLine.h"
#include "app/window/MainForm.h"
#include "http/HttpFetch.h"
#include "platform/MainLoop.h"
#include "platform/ProcessMemory.h"
#include "platform/Toolkit.h"

namespace {

// A worker still squaring an album folder with its page when the window
// closes is given this long to end, renames and copies included, before the
// process exits under it.
constexpr int kWorkOffLoopAtExitMs = 10000;

}  // namespace

int main(int argc, char** argv) {
  platform::ReturnBigBlocksWhenFreed();
  if (const std::optional<int> exitCode = ReadCommandLine(argc, argv)) return *exitCode;
  if (!platform::InitializeToolkit()) return 0;
  http::SetCompletionPoster(platform::PostToMainLoop);
  CreateMainForm();
  RunMessageLoop(MainForm);
  platform::WaitForWorkOffLoop(kWorkOffLoopAtExitMs);
  ReleaseMainForm();
  return 0;
}
