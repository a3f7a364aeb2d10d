"""Reads a running program over AT-SPI, as a screen reader does, on the
test's own session bus: starts the accessibility bus there, finds the
program's accessible application and walks its tree. The program must run
without NO_AT_BRIDGE, on the same display and session bus."""

import os
import subprocess
import time

from x_display import stop_process

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
APPLICATION_NAMES = ("org.vantoro.Vantoro", "Vantoro")


def pump_until(condition, timeout=20):
    """Dispatches AT-SPI's events on this thread until the condition holds or
    the time runs out; returns the condition's last value."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        while context.pending():
            context.iteration(False)
        time.sleep(0.05)


def descendants(accessible):
    """Every control below `accessible`, depth first. The tree is live: a
    control the program removes during the walk is passed over with its
    subtree, as a screen reader passes over it."""
    from gi.repository import GLib
    try:
        children = [accessible.getChildAtIndex(index) for index in range(accessible.childCount)]
    except GLib.GError:
        return
    for child in children:
        if child is not None:
            yield child
            yield from descendants(child)


class ScreenReader:
    """The accessibility bus on `bus`, for programs on `display`; use as a
    context manager. `pyatspi` is the module, bound to that bus."""

    def __init__(self, display, bus):
        self.display = display
        self.bus = bus
        self.launcher = None
        self.pyatspi = None

    def __enter__(self):
        # The launcher owns org.a11y.Bus on the session bus and starts the
        # accessibility bus, on which the registry starts on demand.
        env = dict(self.display.env, DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=self.bus.address, DISPLAY=self.display.display)
        import dbus
        session = dbus.SessionBus()
        deadline = time.monotonic() + 20
        while not session.name_has_owner("org.a11y.Bus"):
            if time.monotonic() > deadline:
                raise RuntimeError("the accessibility bus did not start")
            time.sleep(0.05)
        import pyatspi
        self.pyatspi = pyatspi
        return self

    def __exit__(self, *exc):
        stop_process(self.launcher)

    def application(self, timeout=30):
        """The program's accessible application, None when it never joined."""
        def found():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                application = desktop.getChildAtIndex(index)
                if application is not None and application.name in APPLICATION_NAMES:
                    return application
            return None
        return pump_until(found, timeout=timeout)

    def message_boxes(self, application):
        """The program's message-box windows now shown."""
        roles = (self.pyatspi.ROLE_ALERT, self.pyatspi.ROLE_DIALOG)
        windows = [application.getChildAtIndex(i) for i in range(application.childCount)]
        return [window for window in windows if window is not None and window.getRole() in roles]

    def message_box_texts(self, application, timeout=10):
        """The texts of the message box the program shows, as a screen reader
        reads them out: the labels of its alert window; [] when none came."""
        def texts():
            for window in self.message_boxes(application):
                labels = [child.name for child in descendants(window)
                          if child.getRole() == self.pyatspi.ROLE_LABEL and child.name]
                if labels:
                    return labels
            return None
        return pump_until(texts, timeout=timeout) or []

    def press_box_button(self, application, name, timeout=10):
        """Presses the button called `name` of the message box shown, as a
        screen reader user does; False when no such button came."""
        def button():
            for window in self.message_boxes(application):
                for child in descendants(window):
                    if child.getRole() == self.pyatspi.ROLE_PUSH_BUTTON and child.name == name:
                        return child
            return None
        found = pump_until(button, timeout=timeout)
        if not found:
            return False
        found.queryAction().doAction(0)
        return True

    def status_line(self, application, timeout=20):
        """The program's status line: the control with the status-bar role."""
        return pump_until(lambda: next((child for child in descendants(application)
                                        if child.getRole() == self.pyatspi.ROLE_STATUS_BAR), None),
                          timeout=timeout)
