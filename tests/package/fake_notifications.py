#!/usr/bin/python3
"""Stands in for the desktop's notification service on a test's own session
bus. Owns org.freedesktop.Notifications and appends one JSON line per Notify
call to the record file (application name, icon, summary, body, and the
desktop-entry hint). Prints "ready" once the name is owned."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class FakeNotifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        with open(self.record, "a", encoding="utf-8") as record:
            record.write(json.dumps({"app": str(app_name), "icon": str(app_icon),
                                     "summary": str(summary), "body": str(body),
                                     "desktop-entry": str(hints.get("desktop-entry", ""))},
                                    ensure_ascii=False) + "\n")
        return self.last_id

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = FakeNotifications(bus, sys.argv[1])
name = dbus.service.BusName(NAME, bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
