#!/usr/bin/python3
"""Saves albums that the user never scrolls, with "自动滚动到底部" ticked, as a
person would: one click on "解析相册" on albums that grow through an
IntersectionObserver and after a delay of 1–2 s; an album that stops short of
its count, refused with OK and saved with the box's second button; unticking
and closing while the program scrolls. Screenshots land in the folder given as
second argument."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from album_person import (ALBUM_RECORD, Program, SessionBus, Site, XDisplay,  # noqa: E402
                          photo_folder_names, wait_until)
from main_form_layout import AUTO_SCROLL_CHECK  # noqa: E402
from screen_reader import ScreenReader, pump_until  # noqa: E402

PROGRAM = sys.argv.pop(1)
SHOTS = sys.argv.pop(1)

NO_GROWTH_WAIT = 5.0
# Album a16 states 30 photos and lists 24, the page saying "已列出全部 24 张".
LISTED_AT_END = ("相册写明30张,页面只列出24张\n页面已经到底,其余照片可能已被删除或设为私密\n"
                 "可以保存页面列出的24张照片")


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
        self.assertTrue(self.program.open_album(display, self.site, album_id),
                        "the browser opened the typed address")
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

    def test_an_album_short_of_its_count_is_refused_by_ok_and_saved_by_the_second_button(self):
        folder = self.program.album_folder("缺照片", "30")
        with XDisplay() as display, ScreenReader(display, self.bus) as reader:
            self.program.start(display, self.bus, accessible=True)
            application = reader.application()
            self.assertIsNotNone(application, "the program joined the accessibility bus")
            status = reader.status_line(application)
            self.click_auto_scroll(display)
            self.open_and_parse(display, "a16")
            self.assertTrue(wait_until(lambda: self.thumbnails_listed("a16") == 24, timeout=30),
                            "the page listed all it has")
            last_growth = time.monotonic()
            box = self.message_box(display, 20)
            waited = time.monotonic() - last_growth
            self.assertIsNotNone(box, "the count box")
            self.assertEqual(reader.message_box_texts(application), [LISTED_AT_END])
            self.shot(display, "short-album-at-its-end")
            self.assertGreaterEqual(waited, NO_GROWTH_WAIT - 0.5)
            self.assertLess(waited, NO_GROWTH_WAIT + 5)

            # Enter answers OK: nothing is saved.
            display.xdotool("windowfocus", "--sync", box)
            display.xdotool("key", "Return")
            self.assertTrue(pump_until(lambda: status.name == "状态：相册写明30张,页面只列出24张,没有保存照片;"),
                            status.name)
            self.assertIsNone(self.message_box(display, 0.5), "Enter closed the box")
            self.assertFalse(os.path.exists(folder))
            self.assertFalse(self.site.requested("/photos/a16/"))

            # Again, and the second button saves the 24 into the folder of 30.
            self.program.click_parse(display)
            self.assertTrue(reader.press_box_button(application, "保存24张", timeout=30))
            self.assertTrue(pump_until(lambda: status.name.startswith("状态：“缺照片”页面只列出24张,已全部保存"),
                                       timeout=60), status.name)
            self.shot(display, "short-album-saved")
        expected = {f"{n}.jpg": self.site.photo_bytes("a16", n) for n in range(1, 25)}
        self.assertEqual(sorted(photo_folder_names(folder)), sorted(expected))
        for file_name, data in expected.items():
            with open(os.path.join(folder, file_name), "rb") as photo:
                self.assertEqual(photo.read(), data, file_name)
        with open(os.path.join(folder, ALBUM_RECORD), encoding="ascii") as record_file:
            record = json.load(record_file)
        self.assertEqual((record["count"], record["listed"], len(record["photos"])), ("30", 24, 24))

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
