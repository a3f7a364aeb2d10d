"""What the person scripts that drive the built program through whole albums
share: the sample site (with albums of any size added), and the program copied
into a folder of its own, run on the test's X display and session bus."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "site"))

import server as site  # noqa: E402
from main_form_layout import ADDRESS_BOX, PARSE_BUTTON  # noqa: E402
from session_bus import SessionBus  # noqa: E402,F401
from x_display import XDisplay, home_variables, wait_until  # noqa: E402,F401


class Site:
    """The sample site on 127.0.0.1 in a thread of this process, with extra
    albums of `count` photos each, given as {id: (name, count)}."""

    def __init__(self, extra_albums=None, photo_bytes=0, photo_delay=0.0, photos_per_page=8):
        for album_id, (name, count) in (extra_albums or {}).items():
            if album_id not in site.ALBUMS_BY_ID:
                album = site.Album(album_id, name, str(count), count, "")
                site.ALBUMS.append(album)
                site.ALBUMS_BY_ID[album_id] = album
        self.log = tempfile.NamedTemporaryFile(prefix="vantoro-site-", suffix=".log", delete=False).name
        self.server = site.SiteServer(0, photos_per_page, photo_bytes, photo_delay, self.log)
        self.arrived = []  # every path as its request arrives, before any answer
        arrived = self.arrived

        class ArrivalHandler(site.SiteHandler):
            def do_GET(handler):
                arrived.append(handler.path)
                super().do_GET()

        self.server.RequestHandlerClass = ArrivalHandler
        self.root = self.server.root
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def album_page(self, album_id):
        return f"{self.root}{site.MEMBER}/album/{album_id}"

    def photo_urls(self, album_id):
        album = site.ALBUMS_BY_ID[album_id]
        return [f"{self.root}photos/{album_id}/{n}.jpg" for n in range(1, album.photo_count + 1)]

    def photo_bytes(self, album_id, number):
        return site.photo_bytes(album_id, number, self.server.photo_bytes)

    def requests(self):
        with open(self.log, encoding="utf-8") as log:
            return [line.split() for line in log]

    def requested(self, path_part):
        """True once a request whose path holds path_part has arrived."""
        return any(path_part in path for path in list(self.arrived))

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        os.unlink(self.log)


def program_environment(display, bus, home):
    """The program's environment: the test's display (with its proxy that goes
    nowhere for every host but loopback), bus and home."""
    return dict(display.env, **home_variables(home), DBUS_SESSION_BUS_ADDRESS=bus.address)


class Program:
    """The built program copied into a fresh folder, where it makes its album folders."""

    def __init__(self, built_program):
        self.folder = tempfile.mkdtemp(prefix="vantoro-album-")
        self.home = os.path.join(self.folder, ".home")  # hidden: not one of the album folders
        os.mkdir(self.home)
        self.path = os.path.join(self.folder, "vantoro")
        shutil.copy2(built_program, self.path)
        self.process = None

    def start(self, display, bus, accessible=False, settings=None):
        """Starts the program; `accessible` lets it join the accessibility bus
        of a ScreenReader on the same display and bus; `settings` are further
        environment variables (VANTORO_TEST_RETRY_SCALE, say)."""
        env = dict(program_environment(display, bus, self.home), **(settings or {}))
        if accessible:
            env.pop("NO_AT_BRIDGE", None)
        self.process = subprocess.Popen([self.path], cwd=self.folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = display.find_window("^Vantoro", pid=self.process.pid)
        return self.window

    def open_address(self, display, address):
        open_address(display, self.window, address)

    def open_album(self, display, site_, album_id, settle=1.5):
        """Types the album's address until the browser asks for its page."""
        return open_album(display, self.window, site_, album_id, settle)

    def click_parse(self, display):
        display.click(self.window, PARSE_BUTTON)

    def album_folder(self, name, count_text):
        return os.path.join(self.folder, f"{name}_共{count_text}张")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)

    def remove(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


ALBUM_RECORD = ".vantoro-album.json"


def photo_folder_names(folder):
    """The names in an album folder beside its hidden record."""
    return [name for name in os.listdir(folder) if name != ALBUM_RECORD]


def open_address(display, window, address):
    """Types the address into the address box and presses Enter."""
    display.click(window, ADDRESS_BOX)
    display.xdotool("key", "ctrl+a")
    display.xdotool("type", "--delay", "5", address)
    display.xdotool("key", "Return")


def open_page(display, window, address, asked, settle=1.5):
    """Types the address until `asked()` says the browser asked for the page,
    then lets the page settle; False after three tries. A loaded machine may
    lose the keys while the window is still starting."""
    for _ in range(3):
        open_address(display, window, address)
        if wait_until(asked, timeout=30):
            time.sleep(settle)
            return True
    return False


def open_album(display, window, site_, album_id, settle=1.5):
    """Types the album's address until the browser asks for its page."""
    return open_page(display, window, site_.album_page(album_id),
                     lambda: site_.requested(f"/album/{album_id}"), settle)


def wait_for_page(site_, album_id, settle=1.5):
    """Waits until the browser has asked for the album page, then lets it settle."""
    ok = wait_until(lambda: site_.requested(f"/album/{album_id}"))
    time.sleep(settle)
    return ok


def fetch(url):
    with urllib.request.urlopen(url, timeout=10) as response:
        return response.read()
