#!/usr/bin/python3
"""Stands in for the desktop's notification service on a test's own session
bus. Owns org.freedesktop.Notifications and appends one JSON line per Notify
call to the record file (application name, icon, summary, body, the
desktop-entry hint, and the actions when there are any). With "click" as
second argument it has actions and, as a user clicking the notification
would, invokes the default action of each notification that offers one.
Prints "ready" once the name is owned. Usage: fake_notifications.py RECORD [click]."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class FakeNotifications(dbus.service.Object):
    def __init__(self, bus, record, click):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.click = click
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        seen = {"app": str(app_name), "icon": str(app_icon), "summary": str(summary),
                "body": str(body), "desktop-entry": str(hints.get("desktop-entry", ""))}
        if actions:
            seen["actions"] = [str(action) for action in actions]
        with open(self.record, "a", encoding="utf-8") as record:
            record.write(json.dumps(seen, ensure_ascii=False) + "\n")
        if self.click and "default" in actions[::2]:
            GLib.timeout_add(100, self.ClickDefault, self.last_id)
        return self.last_id

    def ClickDefault(self, notification):
        self.ActionInvoked(notification, "default")
        self.NotificationClosed(notification, 2)
        return False

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification, reason):
        pass

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"] if self.click else ["body"]


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = FakeNotifications(bus, sys.argv[1], sys.argv[2:] == ["click"])
name = dbus.service.BusName(NAME, bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
