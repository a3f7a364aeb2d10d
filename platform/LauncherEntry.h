#pragma once

#include <cstdint>

namespace platform {

// What the desktop's task bar or dock shows on the program's entry.
struct LauncherState {
  double progress = 0;  // 0..1
  bool progressVisible = false;
  std::int64_t count = 0;
  bool countVisible = false;
};

// Announces the state on the session bus as the signal
// com.canonical.Unity.LauncherEntry.Update from /org/vantoro/Vantoro/LauncherEntry,
// for "application://org.vantoro.Vantoro.desktop", which docks and task bars
// listen for. Returns at once; nothing happens without a bus or a listener.
void UpdateLauncherEntry(const LauncherState& state);

}  // namespace platform
