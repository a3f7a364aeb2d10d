#!/usr/bin/python3
"""Stands in for the desktop's file manager on a test's own session bus.

Owns org.freedesktop.FileManager1, appends one line per ShowItems call to the
record file (the caller's unique bus name, then each URI, tab-separated) and
its time of arrival (time.monotonic(), one clock for every process) to the
record's "-times" file, and answers as the mode says: accept, refuse (an error
reply), slow (accepts after half a second) or silent (never answers). Prints
"ready" once the name is owned.
"""
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"


class FakeFileManager(dbus.service.Object):
    def __init__(self, bus, record, mode):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.record = record
        self.mode = mode

    @dbus.service.method(NAME, in_signature="ass", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "fail"))
    def ShowItems(self, uris, startup_id, sender, reply, fail):
        arrived = time.monotonic()
        with open(self.record + "-times", "a", encoding="utf-8") as times:
            times.write(f"{arrived:.6f}\n")
        with open(self.record, "a", encoding="utf-8") as record:
            record.write("\t".join([str(sender)] + [str(uri) for uri in uris]) + "\n")
        if self.mode == "accept":
            reply()
        elif self.mode == "refuse":
            fail(dbus.exceptions.DBusException("no such window",
                                               name="org.freedesktop.DBus.Error.Failed"))
        elif self.mode == "slow":
            GLib.timeout_add(500, lambda: reply() and False)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
manager = FakeFileManager(bus, sys.argv[1], sys.argv[2])
name = dbus.service.BusName(NAME, bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
