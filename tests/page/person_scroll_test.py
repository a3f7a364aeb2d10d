#!/usr/bin/python3
"""Saves albums that the user never scrolls, with "自动滚动到底部" ticked, as a
person would: one click on "解析相册" on albums that grow through an
IntersectionObserver and after a delay of 1–2 s; the count message on an album
that stops short of its count; unticking and closing while the program
scrolls. Screenshots land in the folder given as second argument."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from album_person import (Program, SessionBus, Site, XDisplay, photo_folder_names,  # noqa: E402
                          wait_for_page, wait_until)
from main_form_layout import AUTO_SCROLL_CHECK  # noqa: E402

PROGRAM = sys.argv.pop(1)
SHOTS = sys.argv.pop(1)

NO_GROWTH_WAIT = 5.0


class PersonScrollTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(SHOTS, exist_ok=True)
        self.bus = SessionBus()
        self.program = Program(PROGRAM)
        self.site = Site()

    def tearDown(self):
        self.site.close()
        self.program.remove()
        self.bus.close()

    def shot(self, display, name):
        display.screenshot(os.path.join(SHOTS, name + ".png"))

    def start(self, display, album_id):
        """Starts the program, ticks the box, opens the album and clicks once."""
        self.program.start(display, self.bus)
        self.click_auto_scroll(display)
        self.open_and_parse(display, album_id)

    def open_and_parse(self, display, album_id):
        self.program.open_address(display, self.site.album_page(album_id))
        self.assertTrue(wait_for_page(self.site, album_id), "the browser opened the typed address")
        self.program.click_parse(display)

    def click_auto_scroll(self, display):
        display.click(self.program.window, AUTO_SCROLL_CHECK)

    def message_box(self, display, timeout):
        try:
            return display.find_window("^信息$", timeout=timeout)
        except RuntimeError:
            return None

    def thumbnails_listed(self, album_id):
        return sum(1 for path in list(self.site.arrived) if path.startswith(f"/thumbs/{album_id}/"))

    def test_one_click_saves_albums_that_grow_by_an_observer_and_after_a_delay(self):
        with XDisplay() as display:
            self.program.start(display, self.bus)
            self.click_auto_scroll(display)
            for album_id, name, count in (("a14", "观察者", 300), ("a15", "慢慢加载", 40)):
                with self.subTest(album=album_id):
                    shown_before = len(self.bus.shown_items())
                    self.open_and_parse(display, album_id)
                    self.assertTrue(wait_until(lambda: len(self.bus.shown_items()) > shown_before,
                                               timeout=120), "the album's folder was shown")
                    self.shot(display, f"scrolled-{album_id}")
                    self.assertIsNone(self.message_box(display, 0.5), "no count message")
                    folder = self.program.album_folder(name, str(count))
                    expected = {f"{n}.jpg": self.site.photo_bytes(album_id, n) for n in range(1, count + 1)}
                    self.assertEqual(sorted(photo_folder_names(folder)), sorted(expected))
                    for file_name, data in expected.items():
                        with open(os.path.join(folder, file_name), "rb") as photo:
                            self.assertEqual(photo.read(), data, file_name)

    def test_an_album_short_of_its_count_gets_the_count_message_after_the_no_growth_wait(self):
        with XDisplay() as display:
            self.start(display, "a16")
            self.assertTrue(wait_until(lambda: self.thumbnails_listed("a16") == 24, timeout=30),
                            "the page listed all it has")
            last_growth = time.monotonic()
            box = self.message_box(display, 20)
            waited = time.monotonic() - last_growth
            self.assertIsNotNone(box, "the count message")
            self.shot(display, "short-album-count-message")
            self.assertGreaterEqual(waited, NO_GROWTH_WAIT - 0.5)
            self.assertLess(waited, NO_GROWTH_WAIT + 5)
            self.assertFalse(os.path.exists(self.program.album_folder("缺照片", "30")))

    def test_unticking_while_it_scrolls_goes_on_with_the_page_as_it_is(self):
        with XDisplay() as display:
            self.start(display, "a17")
            self.assertTrue(wait_until(lambda: self.thumbnails_listed("a17") >= 150, timeout=30))
            self.click_auto_scroll(display)
            unticked = time.monotonic()
            box = self.message_box(display, 10)
            self.assertIsNotNone(box, "the count message for the page as it was")
            self.assertLess(time.monotonic() - unticked, 3.0)
            self.shot(display, "unticked-count-message")
            listed = self.thumbnails_listed("a17")
            time.sleep(1.5)
            self.assertLessEqual(self.thumbnails_listed("a17"), listed + 50, "scrolling stopped")
            self.assertLess(listed, 1000)
            self.assertFalse(os.path.exists(self.program.album_folder("千张照片", "1000")))

    def test_closing_while_it_scrolls_ends_the_program_at_once(self):
        with XDisplay() as display:
            self.start(display, "a17")
            self.assertTrue(wait_until(lambda: self.thumbnails_listed("a17") >= 150, timeout=30))
            display.xdotool("windowfocus", self.program.window)
            display.xdotool("key", "alt+F4")
            self.assertEqual(self.program.process.wait(5), 0)
            self.assertFalse(os.path.exists(self.program.album_folder("千张照片", "1000")))


if __name__ == "__main__":
    unittest.main()
