#pragma once

#include <string_view>

namespace platform {

// Asks the desktop's notification service to show a notification with a GBK
// summary and body, under the program's name and icon, and returns at once:
// the answer is not waited for. Without a session bus or a notification
// service nothing is shown and nothing else happens.
void ShowNotification(std::string_view summary, std::string_view body);

}  // namespace platform
