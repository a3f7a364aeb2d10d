#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/window/FolderOpener.h"

// Opens the path and lets events run until the answer comes; the call
// itself returns at once.
inline bool OpenAndWait(const std::string& path) {
  std::optional<bool> accepted;
  platform::PendingCall call =
      OpenFolderAndSelect(path, [&accepted](bool answer) { accepted = answer; });
  EXPECT_TRUE(call.Pending());
  const gint64 deadline = g_get_monotonic_time() + gint64{10} * G_USEC_PER_SEC;
  while (!accepted && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(accepted.has_value()) << "no answer came";
  return accepted.value_or(false);
}
