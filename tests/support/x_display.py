"""An X display of its own with a window manager, for tests that drive the
built program as a person would, and helpers around xdotool."""

import os
import subprocess
import time


class XDisplay:
    """Xvfb plus openbox on a display of their own; use as a context manager."""

    def __init__(self, width=1280, height=900):
        self.size = f"{width}x{height}x24"
        self.processes = []
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read_end) as pipe:
            self.display = ":" + pipe.readline().strip()
        # The program opens its default profile page on the real site at
        # start-up; anything not on loopback goes to a dead proxy instead.
        self.env = dict(os.environ, DISPLAY=self.display, NO_AT_BRIDGE="1",
                        http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9",
                        no_proxy="127.0.0.1,localhost")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.processes.append(subprocess.Popen(
            ["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop_process(process)

    def xdotool(self, *args, timeout=30):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=timeout,
                              capture_output=True, text=True).stdout.strip()

    def click(self, window, point):
        """Clicks the first button at `point`, (x, y) in the window's client area."""
        self.xdotool("mousemove", "--window", window, *map(str, point), "click", "1")

    def find_window(self, name_pattern, pid=None, timeout=30):
        """The first visible window whose name matches, of the process `pid`
        when given. A search can fail while some other window comes or goes,
        so it is retried until the time runs out."""
        pid_filter = ["--pid", str(pid)] if pid else []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", *pid_filter, "--name", name_pattern],
                env=self.env, capture_output=True, text=True)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.1)
        raise RuntimeError(f"no window named {name_pattern!r} appeared")

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)


def stop_process(process):
    """Asks the process to end and kills it when it has not within 5 s."""
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_until(condition, timeout=20, interval=0.1):
    """Polls a condition until it holds or the time runs out; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def home_variables(home):
    """The variables that give a program the home `home`, with its caches and
    settings inside it."""
    return {"HOME": home, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share")}


def processes_in_home(home):
    """The processes that run with `home` as their HOME (those this user may read)."""
    wanted = b"\0HOME=" + os.fsencode(home) + b"\0"
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if wanted in b"\0" + environ.read():
                    found.append(int(pid))
        except OSError:
            pass  # gone, or another user's
    return found


def wait_until_home_unused(home, timeout=10):
    """Waits until no process runs in `home` any more, so that it can be removed:
    the web engine's processes end a moment after the program's window and may
    still write their shader cache there until then. True when none is left."""
    return wait_until(lambda: not processes_in_home(home), timeout)
