#include "platform/Notification.h"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/GLibOwners.h"
#include "platform/Gbk.h"
#include "platform/MainLoop.h"
#include "platform/SessionBus.h"

namespace platform {
namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
// The action a click on the notification itself runs.
constexpr const char* kDefaultAction = "default";

// The desktop entry and icon that the notification belongs to, as installed.
constexpr const char* kDesktopEntry = "org.vantoro.Vantoro";
constexpr const char* kApplicationName = "Vantoro";

// Let the notification service choose how long it stays.
constexpr gint32 kServerChosenTimeout = -1;

// Notifications whose action is still offered, by the service's id. A
// service that never says a notification closed would let this grow: the
// oldest are forgotten beyond this many.
constexpr std::size_t kOfferedActions = 32;

std::map<guint32, std::function<void()>>& OfferedActions() {
  static std::map<guint32, std::function<void()>> offered;
  return offered;
}

void OnNotificationSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* signal, GVariant* parameters, gpointer) {
  auto& offered = OfferedActions();
  if (g_str_equal(signal, "ActionInvoked") &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = offered.find(id);
    if (found == offered.end() || !g_str_equal(action, kDefaultAction)) return;
    const std::function<void()> run = found->second;
    run();
  } else if (g_str_equal(signal, "NotificationClosed") &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    offered.erase(id);
  }
}

// Listens once for the service's answers to every notification's actions.
void ListenForActions(GDBusConnection* connection) {
  static const bool listening = [connection] {
    g_dbus_connection_signal_subscribe(connection, nullptr, kNotificationsInterface, nullptr,
                                       kNotificationsPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       OnNotificationSignal, nullptr, nullptr);
    return true;
  }();
  (void)listening;
}

struct PendingNotify {
  std::function<void()> onDefault;
};

void OnNotifyAnswered(GObject* connection, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
  GError* rawError = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &rawError);
  // No notification service, or one that declined: the window's urgency hint
  // still tells the user, so there is nothing more to do.
  if (!reply) {
    g_error_free(rawError);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (!pending->onDefault) return;
  auto& offered = OfferedActions();
  if (offered.size() >= kOfferedActions) offered.erase(offered.begin());
  offered[id] = std::move(pending->onDefault);
}

}  // namespace

void ShowNotification(std::string_view summary, std::string_view body, std::string_view actionLabel,
                      std::function<void()> onDefault) {
  GDBusConnection* connection = SessionBus();
  if (!connection) return;
  ExpectMainLoopThread();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  const std::string label = GbkToUtf8(actionLabel);
  if (onDefault) {
    ListenForActions(connection);
    // A service without actions ignores the pair.
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  const std::string summaryText = GbkToUtf8(summary);
  // Servers that read the body as markup would take "&" and "<" for markup;
  // the summary is always plain text.
  const GText bodyText(g_markup_escape_text(GbkToUtf8(body).c_str(), -1));
  g_dbus_connection_call(
      connection, kNotificationsName, kNotificationsPath, kNotificationsInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", kApplicationName, 0U, kDesktopEntry, summaryText.c_str(),
                    bodyText.get(), &actions, &hints, kServerChosenTimeout),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNotifyAnswered,
      new PendingNotify{std::move(onDefault)});
}

}  // namespace platform
