#!/usr/bin/python3
"""Stands in for a dock on a test's own session bus: appends one JSON line per
com.canonical.Unity.LauncherEntry.Update signal to the record file (sender's
object path, the app URI and the properties), and prints "ready" once it
listens."""
import json
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib


def main():
    record = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def heard(app_uri, properties, path=None):
        entry = {"path": str(path), "app_uri": str(app_uri)}
        for key, value in properties.items():
            kind = type(value).__name__
            entry[str(key)] = [kind, bool(value) if kind == "Boolean" else
                               float(value) if kind == "Double" else int(value)]
        with open(record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, sort_keys=True) + "\n")

    bus.add_signal_receiver(heard, signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry",
                            path_keyword="path")
    # The match rule is in place once the bus has answered a call made after it.
    bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetId(
        dbus_interface="org.freedesktop.DBus")
    print("ready", flush=True)
    GLib.MainLoop().run()


main()
