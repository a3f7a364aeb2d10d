#!/usr/bin/python3
"""Unpacks the built package into a scratch root and uses the installed
program as an ordinary user (nobody) would, with a home of the test's own:
albums go into the user's pictures folder, nothing appears beside the
program, and a job that ends while the user is in another window shows a
notification and asks for attention. Usage: package_person_test.py
PACKAGE_DIR VERSION SCREENSHOTS."""

import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from album_person import (SessionBus, Site, XDisplay, open_album, wait_for_page,  # noqa: E402
                          wait_until)
from main_form_layout import PARSE_BUTTON  # noqa: E402

PACKAGE_DIR, VERSION, SHOTS = sys.argv[1:4]
del sys.argv[1:4]
OTHER_WINDOW = os.path.join(HERE, "other_window.py")
USER = pwd.getpwnam("nobody")


def as_user(command):
    return ["setpriv", f"--reuid={USER.pw_uid}", f"--regid={USER.pw_gid}", "--clear-groups",
            *command]


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, folders, names in os.walk(folder) for name in folders + names)


class PackagePersonTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(SHOTS, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="vantoro-package-")
        os.chmod(self.scratch, 0o755)  # the user reaches the unpacked program through it
        self.root = os.path.join(self.scratch, "root")
        debs = glob.glob(os.path.join(PACKAGE_DIR, f"vantoro_{VERSION}_*.deb"))
        self.assertEqual(len(debs), 1, "the package test built one package")
        subprocess.run(["dpkg-deb", "-x", debs[0], self.root], check=True)
        self.program = os.path.join(self.root, "usr", "bin", "vantoro")
        self.home = os.path.join(self.scratch, "home")
        os.mkdir(self.home)
        os.chown(self.home, USER.pw_uid, USER.pw_gid)
        self.bus = SessionBus(notifications=True)

    def tearDown(self):
        self.bus.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start(self, display, address):
        # The failing photos' retry waits at a twentieth of their length.
        env = dict(display.env, HOME=self.home, USER="nobody", LOGNAME="nobody",
                   DBUS_SESSION_BUS_ADDRESS=self.bus.address, VANTORO_TEST_RETRY_SCALE="0.05")
        for variable in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            env.pop(variable, None)
        self.process = subprocess.Popen(as_user([self.program, address]), cwd=self.home, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return display.find_window("^Vantoro", pid=self.process.pid)

    def test_an_ordinary_user_saves_into_the_pictures_folder_and_hears_of_unwatched_ends(self):
        site = Site(photos_per_page=100)
        installed = files_under(self.root)
        pictures = os.path.join(self.home, "Pictures", "Vantoro")
        try:
            with XDisplay() as display:
                window = self.start(display, site.album_page("a2"))
                self.assertTrue(wait_for_page(site, "a2"), "the program opened its argument")
                self.assertFalse(os.path.exists(os.path.join(self.home, "Pictures")),
                                 "the album root is made on first use, not at start")

                # Watched: the album is saved and shown, and no notification comes.
                display.click(window, PARSE_BUTTON)
                folder = os.path.join(pictures, "家人_共3张")
                self.assertTrue(wait_until(lambda: self.bus.shown_items(), timeout=30),
                                "the file manager was asked to show the folder")
                self.assertEqual(self.bus.shown_items(),
                                 [["file://" + urllib.parse.quote(folder)]])
                for number in range(1, 4):
                    with open(os.path.join(folder, f"{number}.jpg"), "rb") as photo:
                        self.assertEqual(photo.read(), site.photo_bytes("a2", number))
                self.assertEqual(os.stat(folder).st_uid, USER.pw_uid)
                self.assertEqual(self.bus.notifications(), [])
                self.assertFalse(self.urgent(display, window))

                # Unwatched: the user turns to another window while the photos come.
                other = subprocess.Popen(["/usr/bin/python3", OTHER_WINDOW], env=display.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                elsewhere = display.find_window("^Elsewhere$", pid=other.pid)
                display.xdotool("windowactivate", "--sync", window)
                site.server.photo_delay = 0.4
                for album_id, name, outcome in [
                        ("a3", "猫咪", "“猫咪”下载完成"),
                        ("a12", "坏照片", "“坏照片”下载结束,有4张照片下载失败,再次点击解析相册可补下\n"
                                         "服务器错误 1张(第3张)\n照片不存在 1张(第2张)\n"
                                         "传输中断 2张(第4、5张)")]:
                    with self.subTest(album=name):
                        before = len(self.bus.notifications())
                        self.assertTrue(open_album(display, window, site, album_id))
                        display.click(window, PARSE_BUTTON)
                        self.assertTrue(wait_until(
                            lambda: site.requested(f"/photos/{album_id}/1.jpg"), timeout=15))
                        display.xdotool("windowactivate", "--sync", elsewhere)
                        self.assertTrue(wait_until(
                            lambda: len(self.bus.notifications()) > before, timeout=30),
                            "a notification came")
                        # It names its album and offers to show the folder.
                        self.assertEqual(self.bus.notifications()[before:], [{
                            "app": "Vantoro", "icon": "org.vantoro.Vantoro", "summary": name,
                            "body": outcome, "desktop-entry": "org.vantoro.Vantoro",
                            "actions": ["default", "打开目录"]}])
                        self.assertTrue(wait_until(lambda: self.urgent(display, window), 10),
                                        "the window asks for attention")
                        display.screenshot(os.path.join(SHOTS, f"unwatched-{album_id}.png"))
                        # The failure count's box, shown after the notification, comes first.
                        self.close_message_box(display)
                        display.xdotool("windowactivate", "--sync", window)
                        self.assertTrue(wait_until(lambda: not self.urgent(display, window), 10),
                                        "coming back clears the hint")

                other.terminate()
                other.wait(5)
                self.assertEqual(files_under(self.root), installed, "nothing beside the program")
                self.assertEqual(sorted(os.listdir(pictures)),
                                 ["坏照片_共6张", "家人_共3张", "猫咪_共007张"])
                display.xdotool("windowactivate", "--sync", window)
                display.xdotool("key", "alt+F4")
                self.assertEqual(self.process.wait(15), 0)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            site.close()

    @staticmethod
    def urgent(display, window):
        hints = subprocess.run(["xprop", "-id", window, "WM_HINTS"], env=display.env,
                               capture_output=True, text=True).stdout
        return "urgency hint bit is set" in hints

    @staticmethod
    def close_message_box(display):
        """Closes the failure count's message box when one is open."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^信息$"],
                               env=display.env, capture_output=True, text=True)
        if found.returncode != 0:
            return
        box = found.stdout.split()[0]
        display.xdotool("windowactivate", "--sync", box)
        display.xdotool("key", "Return")
        wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^信息$"], env=display.env,
            capture_output=True).returncode != 0, timeout=10)


if __name__ == "__main__":
    unittest.main()
