/*
 * Packs the launcher state into a D-Bus dictionary of named variants and emits it as one signal,
 * waiting for no answer. Each call sends all four properties, so a listener needs no earlier
 * signal to know the whole state.
 */
#include "platform/LauncherEntry.h"

#include <gio/gio.h>

#include "platform/SessionBus.h"

namespace platform {
namespace {

constexpr char kObjectPath[] = "/org/vantoro/Vantoro/LauncherEntry";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr char kAppUri[] = "application://org.vantoro.Vantoro.desktop";

}  // namespace

void UpdateLauncherEntry(const LauncherState& state) {
  GDBusConnection* bus = SessionBus();
  // Returns before the builder is set up, so there is nothing to release here.
  if (!bus) return;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The builder takes over the floating value, so it needs no unref.
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(state.progress));
  g_variant_builder_add(&properties, "{sv}", "progress-visible",
                        g_variant_new_boolean(state.progressVisible));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(state.count));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(state.countVisible));
  // A broadcast: the message is queued on the connection, and a bus that
  // has gone away only loses it.
  GError* error = nullptr;
  // g_variant_new ends the builder and the emit call consumes the floating result, so only the
  // error is left to free.
  if (!g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, kInterface, "Update",
                                     g_variant_new("(sa{sv})", kAppUri, &properties), &error)) {
    g_error_free(error);
  }
}

}  // namespace platform
