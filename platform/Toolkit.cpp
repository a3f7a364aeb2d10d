#include "platform/Toolkit.h"

#include <gtk/gtk.h>

#include "platform/MainLoop.h"

namespace platform {

bool InitializeToolkit() {
  // The desktop matches the window to its launcher and icon by this name.
  g_set_prgname("org.vantoro.Vantoro");
  g_set_application_name("Vantoro");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  BindMainLoopThread();
  return true;
}

}  // namespace platform
