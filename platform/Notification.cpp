#include "platform/Notification.h"

#include <gio/gio.h>

#include "platform/GLibOwners.h"
#include "platform/Gbk.h"
#include "platform/SessionBus.h"

namespace platform {
namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";

// The desktop entry and icon that the notification belongs to, as installed.
constexpr const char* kDesktopEntry = "org.vantoro.Vantoro";
constexpr const char* kApplicationName = "Vantoro";

// Let the notification service choose how long it stays.
constexpr gint32 kServerChosenTimeout = -1;

void OnNotifyAnswered(GObject* connection, GAsyncResult* result, gpointer) {
  GError* rawError = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &rawError);
  // No notification service, or one that declined: the window's urgency hint
  // still tells the user, so there is nothing more to do.
  if (reply) {
    g_variant_unref(reply);
  } else {
    g_error_free(rawError);
  }
}

}  // namespace

void ShowNotification(std::string_view summary, std::string_view body) {
  GDBusConnection* connection = SessionBus();
  if (!connection) return;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  const std::string summaryText = GbkToUtf8(summary);
  // Servers that read the body as markup would take "&" and "<" for markup;
  // the summary is always plain text.
  const GText bodyText(g_markup_escape_text(GbkToUtf8(body).c_str(), -1));
  g_dbus_connection_call(
      connection, kNotificationsName, kNotificationsPath, kNotificationsInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", kApplicationName, 0U, kDesktopEntry, summaryText.c_str(),
                    bodyText.get(), nullptr, &hints, kServerChosenTimeout),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNotifyAnswered, nullptr);
}

}  // namespace platform
