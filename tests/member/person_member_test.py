#!/usr/bin/python3
"""Saves every album of the sample site's collector as a person would: opens
the album list, ticks 自动滚动到底部, clicks 保存全部相册 and confirms the
albums offered. The list grows as it scrolls; one album states more photos
than it lists, one needs a sign-in, one grows as it scrolls, and the third
album's page answers 429 once. The album that states more waits in the
downloads list for the person's answer while the run goes on, and its row's
button, pressed from the keyboard, saves the photos its page listed. A
second run asks for no photo; a run closed during its fourth album goes on
at the next start with the albums not done. Screenshots land in the folder
given as second argument."""

import json
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from album_person import (Program, SessionBus, Site, XDisplay, open_page,  # noqa: E402
                          photo_folder_names, site, wait_until)
from main_form_layout import AUTO_SCROLL_CHECK, SAVE_ALL_BUTTON  # noqa: E402
from screen_reader import ScreenReader, descendants, pump_until  # noqa: E402

PROGRAM = sys.argv.pop(1)
SHOTS = sys.argv.pop(1)
PAUSE_MS = 400
# (id, folder, photos) of the albums the collector's list offers that can be saved whole.
SAVED = [("b1", "春天_共5张", 5), ("b2", "夏天_共6张", 6), ("b3", "秋天_共4张", 4),
         ("b4", "冬天_共24张", 24), ("b7", "旧照片_共4张", 4)]
ALBUM_PAGES = [f"/{site.COLLECTOR}/album/b{n}" for n in range(1, 8)]
# The album that states 10 photos and lists 8, as its row names it.
SHORT_ROW = "少了几张,等待确认: 相册写明10张,页面只列出8张,0/10"


class TimedSite(Site):
    """The sample site, with when each request arrived."""

    def __init__(self, **options):
        super().__init__(**options)
        self.times = []
        handler = self.server.RequestHandlerClass
        times = self.times

        class Timed(handler):
            def do_GET(inner):
                times.append((inner.path, time.monotonic()))
                super().do_GET()

        self.server.RequestHandlerClass = Timed

    def paths(self, prefix):
        return [path for path, _ in self.times if path.startswith(prefix)]

    def page_times(self, path):
        return [at for each, at in self.times if each == path]


class PersonMemberTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(SHOTS, exist_ok=True)
        self.bus = SessionBus()
        self.program = Program(PROGRAM)
        self.site = TimedSite(photos_per_page=8)
        self.site.server.busy_once.add(f"/{site.COLLECTOR}/album/b3")
        self.environment = {"VANTORO_MEMBER_PAUSE_MS": str(PAUSE_MS),
                            "VANTORO_SCROLL_IDLE_MS": "3000"}

    def tearDown(self):
        self.program.remove()
        self.site.close()
        self.bus.close()

    def start(self, display, reader):
        display.env.update(self.environment)
        window = self.program.start(display, self.bus, accessible=True)
        pid = self.program.process.pid

        def this_program():
            # A program closed before may still be listed for a moment.
            desktop = reader.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                application = desktop.getChildAtIndex(index)
                if application is not None and application.get_process_id() == pid:
                    return application
            return None
        self.application = pump_until(this_program, timeout=30)
        self.assertIsNotNone(self.application, "the program joined the accessibility bus")
        return window

    def save_all(self, display, window):
        if not open_page(display, window, self.site.root + f"{site.COLLECTOR}/albums",
                         lambda: self.site.paths(f"/{site.COLLECTOR}/albums")):
            self.fail("the browser did not open the album list")
        display.click(window, SAVE_ALL_BUTTON)
        chooser = display.find_window("^保存全部相册$", timeout=30)
        display.xdotool("windowfocus", "--sync", chooser)
        display.xdotool("key", "Return")

    def end_text(self, reader, timeout=120):
        """The text of the box that ends the run, as a screen reader reads it."""
        def found():
            try:
                texts = reader.message_box_texts(self.application, timeout=1)
            except Exception:  # a box that closes while it is read  # noqa: BLE001
                return None
            for text in texts:
                if text.startswith("保存全部相册结束"):
                    return text
            return None
        return pump_until(found, timeout=timeout)

    def check_saved(self, albums):
        for album_id, folder_name, count in albums:
            folder = os.path.join(self.program.folder, folder_name)
            expected = {f"{n}.jpg": self.site.photo_bytes(album_id, n) for n in range(1, count + 1)}
            self.assertEqual(sorted(photo_folder_names(folder)), sorted(expected), folder_name)
            for name, data in expected.items():
                with open(os.path.join(folder, name), "rb") as photo:
                    self.assertEqual(photo.read(), data, f"{folder_name}/{name}")

    def test_a_member_run(self):
        # One screen reader for the process: its bus connection is made once.
        with XDisplay() as display, ScreenReader(display, self.bus) as reader:
            self.every_album_in_list_order_politely_and_once(display, reader)
            self.program.remove()
            self.program = Program(PROGRAM)
            self.site.close()
            self.site = TimedSite(photos_per_page=8)
            self.a_run_closed_during_its_fourth_album_goes_on_at_the_next_start(display, reader)

    def every_album_in_list_order_politely_and_once(self, display, reader):
        window = self.start(display, reader)
        display.click(window, AUTO_SCROLL_CHECK)
        self.save_all(display, window)
        end = self.end_text(reader)
        display.screenshot(os.path.join(SHOTS, "member-run-end.png"))
        self.assertIsNotNone(end, "the run ended with its message")
        self.assertIn(f"{site.COLLECTOR}/albums", end)
        self.assertIn("完整保存5个相册", end)
        self.assertIn("1个相册等待确认:", end)
        self.assertIn("1个相册没有完成:需要先登录", end)

        # Each album page in list order, b3 twice after its 429, with a
        # pause before each, doubled after the 429.
        pages = self.site.paths(f"/{site.COLLECTOR}/album/")
        self.assertEqual(pages, ALBUM_PAGES[:3] + ALBUM_PAGES[2:])
        opened = [at for path, at in self.site.times if path in ALBUM_PAGES]
        gaps = [b - a for a, b in zip(opened, opened[1:])]
        self.assertTrue(all(gap >= PAUSE_MS / 1000 for gap in gaps), gaps)
        self.assertTrue(all(gap >= 2 * PAUSE_MS / 1000 for gap in gaps[2:]), gaps)
        # The albums after the short one were saved while its row waited.
        self.check_saved(SAVED)
        for missing in ("少了几张_共10张", "只给朋友看_共3张"):
            self.assertFalse(os.path.exists(os.path.join(self.program.folder, missing)))
        photos = len(self.site.paths("/photos/"))
        self.assertEqual(photos, sum(count for _, _, count in SAVED))

        box = display.find_window("^信息$")
        display.xdotool("windowfocus", "--sync", box)
        display.xdotool("key", "Return")
        self.save_the_listed_photos_from_the_row(display, reader, window)
        photos = len(self.site.paths("/photos/"))

        # Saved again: no photo is asked for.
        self.save_all(display, window)
        self.assertIsNotNone(self.end_text(reader))
        self.assertEqual(len(self.site.paths("/photos/")), photos)

    def save_the_listed_photos_from_the_row(self, display, reader, window):
        """The short album's row, as a screen reader finds it, and its button
        pressed from the keyboard: the photos the page listed are saved from
        the page as it was read."""
        pyatspi = reader.pyatspi
        short_page = f"/{site.COLLECTOR}/album/b5"
        page_reads = len(self.site.paths(short_page))

        def row():
            return next((c for c in descendants(self.application)
                         if c.getRole() == pyatspi.ROLE_LIST_ITEM and c.name == SHORT_ROW), None)
        found = pump_until(row, timeout=30)
        display.screenshot(os.path.join(SHOTS, "member-run-awaiting-answer.png"))
        self.assertIsNotNone(found, "the short album waits in the downloads list")
        buttons = {c.name: c for c in descendants(found) if c.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        self.assertIn("不保存", buttons)
        save = buttons.get("保存8张")
        self.assertIsNotNone(save, sorted(buttons))
        display.xdotool("windowfocus", "--sync", window)
        save.queryComponent().grabFocus()
        self.assertTrue(pump_until(lambda: save.getState().contains(pyatspi.STATE_FOCUSED)),
                        "the row's button takes the keyboard focus")
        display.xdotool("key", "space")

        status = reader.status_line(self.application)
        self.assertTrue(pump_until(lambda: status.name.startswith(
            "状态：“少了几张”页面只列出8张,已全部保存"), timeout=60), status.name)
        folder = os.path.join(self.program.folder, "少了几张_共10张")
        self.assertEqual(sorted(photo_folder_names(folder)),
                         sorted(f"{n}.jpg" for n in range(1, 9)))
        with open(os.path.join(folder, ".vantoro-album.json"), encoding="ascii") as kept:
            record = json.load(kept)
        self.assertEqual((record["count"], record["listed"]), ("10", 8))
        self.assertEqual(len(self.site.paths(short_page)), page_reads,
                         "the page is not read again")

    def a_run_closed_during_its_fourth_album_goes_on_at_the_next_start(self, display, reader):
        window = self.start(display, reader)
        display.click(window, AUTO_SCROLL_CHECK)
        self.site.server.photo_delay = 0.3
        self.save_all(display, window)
        self.assertTrue(wait_until(lambda: self.site.requested("/photos/b4/3.jpg"), timeout=90))
        self.program.stop()
        self.site.server.photo_delay = 0
        closed_at = len(self.site.times)
        b4 = os.path.join(self.program.folder, "冬天_共24张")
        on_disk = {f"/photos/b4/{name}" for name in photo_folder_names(b4)
                   if not name.startswith(".")}

        self.start(display, reader)
        self.assertTrue(self.press(reader, "继续保存"), "the program offered to go on")
        self.assertIsNotNone(self.end_text(reader))
        self.check_saved(SAVED)
        after = [path for path, _ in self.site.times[closed_at:]]
        self.assertEqual([p for p in after if p in ALBUM_PAGES], ALBUM_PAGES[3:])
        photos = [p for p in after if p.startswith("/photos/")]
        self.assertEqual(len(photos), len(set(photos)), photos)
        self.assertFalse(on_disk & set(photos), "no photo on disk was asked for again")
        self.assertFalse([p for p in photos if p.split("/")[2] in ("b1", "b2", "b3")])

    def press(self, reader, name, timeout=30):
        """Presses the program's push button of that name, as a screen reader would."""
        def button():
            for child in descendants(self.application):
                if child.getRole() == reader.pyatspi.ROLE_PUSH_BUTTON and child.name == name:
                    return child
            return None
        found = pump_until(button, timeout=timeout)
        if found is None:
            return False
        found.queryAction().doAction(0)
        return True


if __name__ == "__main__":
    unittest.main()
