"""A session bus of the test's own for scripts that run the built program:
a dbus-daemon made from session-bus.conf beside this file, with the stand-in
file manager on it and, when asked for, the stand-in notification service."""

import json
import os
import shutil
import subprocess
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SESSION_BUS_CONFIG = os.path.join(SOURCE, "tests", "support", "session-bus.conf")
FAKE_FILE_MANAGER = os.path.join(SOURCE, "tests", "support", "fake_file_manager.py")
FAKE_NOTIFICATIONS = os.path.join(SOURCE, "tests", "package", "fake_notifications.py")


class SessionBus:
    """The bus and its stand-in services, which record every call in files of
    their own; `address` is the bus's address. Ordinary users may join it."""

    def __init__(self, notifications=False):
        self.folder = tempfile.mkdtemp(prefix="vantoro-bus-")
        self.shown = os.path.join(self.folder, "shown-items")
        self.notified = os.path.join(self.folder, "notifications")
        for record in (self.shown, self.notified):
            open(record, "w").close()
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + SESSION_BUS_CONFIG, "--nofork", "--nosyslog",
             "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        commands = [[FAKE_FILE_MANAGER, self.shown, "accept"]]
        if notifications:
            commands.append([FAKE_NOTIFICATIONS, self.notified])
        self.services = [subprocess.Popen(["/usr/bin/python3", *command], env=env,
                                          stdout=subprocess.PIPE, text=True)
                         for command in commands]
        for service in self.services:
            if service.stdout.readline().strip() != "ready":
                self.close()
                raise RuntimeError(f"the stand-in service {service.args[1]} did not start")

    def shown_items(self):
        """The URIs of every ShowItems call so far, one list per call."""
        with open(self.shown, encoding="utf-8") as record:
            return [line.rstrip("\n").split("\t")[1:] for line in record if line.strip()]

    def shown_times(self):
        """When each ShowItems call so far reached the stand-in file manager,
        in seconds of time.monotonic()."""
        try:
            with open(self.shown + "-times", encoding="utf-8") as times:
                return [float(line) for line in times if line.strip()]
        except FileNotFoundError:
            return []

    def notifications(self):
        """Every notification so far, as the stand-in service recorded it."""
        with open(self.notified, encoding="utf-8") as record:
            return [json.loads(line) for line in record if line.strip()]

    def close(self):
        for process in self.services + [self.daemon]:
            process.terminate()
            process.wait(5)
            process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)
