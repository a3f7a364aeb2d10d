#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

// The program's one link to the desktop's session bus, made at the first
// call and kept for the life of the process; null when no session bus
// answered. Desktop services (the file manager, notifications) are called
// through it by their well-known names.
GDBusConnection* SessionBus();

}  // namespace platform
