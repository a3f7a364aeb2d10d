#!/usr/bin/python3
"""Saves an album with the built program as a person would: types the album's
address, presses Enter, clicks "解析相册" before scrolling (and closes the
count message), scrolls to the end, clicks again, and closes the window.
Clicks on pages that ask to sign in get the sign-in advice.
Also closes the window while a photo's server has stalled, and while a
failed photo waits for its next try. Screenshots land
in the folder given as second argument."""

import os
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from album_person import (Program, SessionBus, Site, XDisplay, photo_folder_names,  # noqa: E402
                          open_page, wait_until)
from main_form_layout import WEB_VIEW  # noqa: E402
from screen_reader import ScreenReader, pump_until  # noqa: E402

PROGRAM = sys.argv.pop(1)
SHOTS = sys.argv.pop(1)
# Album a1 lists 8 of its 20 photos before it is scrolled.
COUNT_MESSAGE = ("好像解析的照片数量不够完整,请把滚动条拉到最下方再解析相册\n"
                 "相册写明20张,页面只列出8张\n"
                 "勾选自动滚动到底部后点击解析相册,可自动滚动到页面末尾")
SIGN_IN_MESSAGE = "页面没有列出照片,好像需要先登录,请在下方页面中登录后再解析相册"


class PersonAlbumTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(SHOTS, exist_ok=True)
        self.bus = SessionBus()
        self.program = Program(PROGRAM)

    def tearDown(self):
        self.program.remove()
        self.bus.close()

    def shot(self, display, name):
        display.screenshot(os.path.join(SHOTS, name + ".png"))

    def test_saves_a_scrolled_album_shows_its_folder_and_advises_signing_in(self):
        site = Site()
        try:
            with XDisplay() as display, ScreenReader(display, self.bus) as reader:
                self.program.start(display, self.bus, accessible=True)
                application = reader.application()
                self.assertIsNotNone(application, "the program joined the accessibility bus")
                self.assertTrue(self.program.open_album(display, site, "a1"),
                                "the browser opened the typed address")
                self.shot(display, "album-a1-top")

                # Before scrolling the page lists 8 of its 20 photos: the box
                # that comes says so, read out as a screen reader reads it.
                self.program.click_parse(display)
                box = display.find_window("^信息$", timeout=10)
                self.assertEqual(reader.message_box_texts(application), [COUNT_MESSAGE])
                self.shot(display, "count-message")
                display.xdotool("windowfocus", "--sync", box)
                display.xdotool("key", "Return")
                self.assertTrue(wait_until(lambda: not self.message_box_shown(display), timeout=10),
                                "Enter closed the message box")
                folder = self.program.album_folder("旅行", "20")
                self.assertFalse(os.path.exists(folder), "the count message makes no folder")

                # Scroll to the end: each arrival at the bottom lists 8 more.
                # End until the last photo's thumbnail has been asked for,
                # which a loaded machine may show a batch late.
                display.click(self.program.window, WEB_VIEW)
                for _ in range(24):
                    display.xdotool("key", "End")
                    time.sleep(0.7)
                    if site.requested("/thumbs/a1/20.jpg"):
                        break
                time.sleep(0.5)
                self.shot(display, "album-a1-scrolled")
                self.program.click_parse(display)

                self.assertTrue(wait_until(lambda: self.bus.shown_items(), timeout=30),
                                "the file manager was asked to show the folder")
                self.shot(display, "album-a1-saved")
                self.assertEqual(self.bus.shown_items(), [["file://" + urllib.parse.quote(folder)]])
                expected = {f"{n}.jpg": site.photo_bytes("a1", n) for n in range(1, 21)}
                self.assertEqual(sorted(photo_folder_names(folder)), sorted(expected))
                for name, data in expected.items():
                    with open(os.path.join(folder, name), "rb") as photo:
                        self.assertEqual(photo.read(), data, name)

                # One screen reader per process: the sign-in pages come here.
                self.expect_sign_in_advice(display, reader, application, site)

                display.xdotool("windowfocus", self.program.window)
                display.xdotool("key", "alt+F4")
                self.assertEqual(self.program.process.wait(15), 0)
        finally:
            site.close()

    def test_closing_while_a_photo_server_stalls_exits_at_once(self):
        site = Site(photo_delay=60)
        try:
            with XDisplay() as display:
                self.program.start(display, self.bus)
                self.assertTrue(self.program.open_album(display, site, "a2"),
                                "the browser opened album a2")
                self.program.click_parse(display)
                self.assertTrue(wait_until(lambda: site.requested("/photos/a2/1.jpg"), timeout=15))
                self.shot(display, "stalled-download")
                display.xdotool("windowfocus", self.program.window)
                display.xdotool("key", "alt+F4")
                self.assertEqual(self.program.process.wait(5), 0)
                folder = self.program.album_folder("家人", "3")
                self.assertEqual(photo_folder_names(folder), [], "the photo in flight left no file")
        finally:
            site.close()

    def test_closing_while_a_failed_photo_waits_for_its_next_try_exits_at_once(self):
        # Album a12: photo 2 answers 404 (never tried again), photo 3 500 (tried again after 1 s).
        site = Site()
        try:
            with XDisplay() as display:
                self.program.start(display, self.bus)
                self.assertTrue(self.program.open_album(display, site, "a12"),
                                "the browser opened album a12")
                self.program.click_parse(display)
                folder = self.program.album_folder("坏照片", "6")
                # Photos go side by side: closed once photo 3 has failed its
                # first try and photo 1, fetched beside it, is saved.
                self.assertTrue(wait_until(
                    lambda: site.requested("/photos/a12/3.jpg")
                    and os.path.isdir(folder) and "1.jpg" in photo_folder_names(folder),
                    timeout=15))
                display.xdotool("windowfocus", self.program.window)
                display.xdotool("key", "alt+F4")
                self.assertEqual(self.program.process.wait(5), 0)
                self.assertEqual([path for path in site.arrived if "/photos/a12/3.jpg" in path],
                                 ["/photos/a12/3.jpg"], "no second try after the close")
                # Photo 6, the other whole one, may have come beside the failing ones.
                names = photo_folder_names(folder)
                self.assertIn("1.jpg", names)
                self.assertLessEqual(set(names), {"1.jpg", "6.jpg"}, "and no temporary file")
        finally:
            site.close()

    def expect_sign_in_advice(self, display, reader, application, site):
        """Album a11 lists its photos only to a signed-in member: signed out,
        it links to the sign-in page, whose form has a 登录 button. A click on
        either gets the sign-in advice; nothing is made."""
        status = reader.status_line(application)
        for name, address in (("a private album", site.album_page("a11")),
                              ("the sign-in page", f"{site.root}login?back=/10001/album/a11")):
            with self.subTest(page=name):
                arrived = len(site.arrived)
                self.assertTrue(open_page(display, self.program.window, address,
                                          lambda: len(site.arrived) > arrived))
                self.program.click_parse(display)
                box = display.find_window("^信息$", timeout=10)
                self.assertEqual(reader.message_box_texts(application), [SIGN_IN_MESSAGE])
                self.shot(display, "sign-in-advice")
                display.xdotool("windowfocus", "--sync", box)
                display.xdotool("key", "Return")
                self.assertTrue(pump_until(lambda: status.name == f"状态：{SIGN_IN_MESSAGE};"),
                                status.name)
        self.assertFalse(os.path.exists(self.program.album_folder("私密相册", "4")))

    @staticmethod
    def message_box_shown(display):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^信息$"],
                              env=display.env, capture_output=True).returncode == 0


if __name__ == "__main__":
    unittest.main()
