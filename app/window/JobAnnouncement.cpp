#include "app/window/JobAnnouncement.h"

#include <string>

#include "app/window/MainForm.h"
#include "platform/Notification.h"
#include "platform/WindowAttention.h"

void AnnounceJobEnd(std::string_view albumName, int photosFetched, std::string_view outcome) {
  // A user who watched the job end, or for whom it fetched nothing, needs
  // no reminder.
  if (photosFetched == 0 || platform::IsActiveWindow(MainForm)) return;
  platform::ShowNotification(albumName, outcome);
  platform::RequestAttention(MainForm);
}
