#include "platform/SessionBus.h"

#include <gio/gio.h>

#include "platform/GLibOwners.h"

namespace platform {
namespace {

// A connection of our own rather than GLib's shared one: the shared one ends
// the process when the bus goes away, and losing a desktop service must never
// end the program.
GObjectPtr<GDBusConnection> Connect() {
  GError* error = nullptr;
  const GText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) {
    g_error_free(error);
    return nullptr;
  }
  const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GObjectPtr<GDBusConnection> connection(
      g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &error));
  if (!connection) g_error_free(error);
  return connection;
}

}  // namespace

GDBusConnection* SessionBus() {
  static const GObjectPtr<GDBusConnection> connection = Connect();
  return connection.get();
}

}  // namespace platform
