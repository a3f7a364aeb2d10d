#include "app/window/JobAnnouncement.h"

#include <string>

#include "app/window/FolderOpener.h"
#include "app/window/MainForm.h"
#include "platform/Files.h"
#include "platform/GbkLiteral.h"
#include "platform/MainLoop.h"
#include "platform/Notification.h"
#include "platform/WindowAttention.h"
#include "text/Text.h"

namespace {

// The folder request of the last notification's action.
platform::PendingCall& FolderShownByNotification() {
  static platform::PendingCall call;
  return call;
}

}  // namespace

void AnnounceJobEnd(std::string_view albumName, int photosFetched, std::string_view outcome,
                    std::string_view folder) {
  // A user who watched the job end, or for whom it fetched nothing, needs
  // no reminder.
  if (photosFetched == 0 || platform::IsActiveWindow(MainForm)) return;
  platform::ShowNotification(
      albumName, outcome, "打开目录"_gbk, [path = JoinTexts(folder, platform::kPathSeparatorText)] {
        FolderShownByNotification() = OpenFolderAndSelect(path, [](bool /*shown*/) {});
      });
  platform::RequestAttention(MainForm);
}
