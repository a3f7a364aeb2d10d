#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Asks the desktop's notification service to show a notification with a GBK
// summary and body, under the program's name and icon, and returns at once:
// the answer is not waited for. With `onDefault`, the notification offers
// `actionLabel` (GBK) as its default action, which a service with actions
// shows as a button or runs on a click of the notification; `onDefault`
// then runs on the main loop. Without a session bus or a notification
// service nothing is shown and nothing else happens.
void ShowNotification(std::string_view summary, std::string_view body,
                      std::string_view actionLabel = {}, std::function<void()> onDefault = {});

}  // namespace platform
