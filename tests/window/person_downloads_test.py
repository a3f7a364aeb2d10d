#!/usr/bin/python3
"""Steers album jobs from the downloads list as a person would, with xdotool,
and reads the status line and the list over AT-SPI as a screen reader does:
stops an album half-way and continues it, takes a waiting album out of a
queue of three, retries exactly the photos that failed, lets two albums end
with failures while one box takes both, and samples the bar beside the text.
Usage: person_downloads_test.py PROGRAM SHOTS."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from album_person import (Program, SessionBus, Site, XDisplay, photo_folder_names,  # noqa: E402
                          wait_until)
from screen_reader import ScreenReader, descendants, pump_until  # noqa: E402
import server as site_module  # noqa: E402
from gi.repository import GLib  # noqa: E402

PROGRAM = sys.argv.pop(1)
SHOTS = sys.argv.pop(1)
# Retry waits at a tenth: 100, 200 and 400 ms.
SETTINGS = {"VANTORO_TEST_RETRY_SCALE": "0.1"}
ON_DISK = re.compile(r"^状态：正在下载(\d+)/(\d+)")


class Screen:
    """The program's window as a screen reader and a mouse reach it."""

    def __init__(self, display, reader, application):
        self.display = display
        self.pyatspi = reader.pyatspi
        self.application = application

    def controls(self):
        return list(descendants(self.application))

    def status_bar(self):
        # Found once: a walk of the whole tree goes through the page too.
        if getattr(self, "_status_bar", None) is None:
            self._status_bar = pump_until(lambda: next(
                (c for c in self.controls() if c.getRole() == self.pyatspi.ROLE_STATUS_BAR), None))
        return self._status_bar

    def status(self):
        return self.status_bar().name

    def bar_value(self):
        """The status row's progress bar, as a fraction; None while hidden."""
        bars = [c for c in descendants(self.status_bar())
                if c.getRole() == self.pyatspi.ROLE_PROGRESS_BAR
                and c.getState().contains(self.pyatspi.STATE_SHOWING)]
        return bars[0].queryValue().currentValue if bars else None

    def rows(self):
        """The downloads list's rows that show: {album name: row}."""
        if getattr(self, "_list", None) is None:
            self._list = next((c for c in self.controls()
                               if c.getRole() == self.pyatspi.ROLE_LIST_BOX
                               and c.name == "下载列表"), None)
        found = {}
        for control in descendants(self._list) if self._list is not None else []:
            if control.getRole() == self.pyatspi.ROLE_LIST_ITEM and control.name \
                    and control.getState().contains(self.pyatspi.STATE_SHOWING):
                found[control.name.split(",")[0]] = control
        return found

    def row_button(self, album, label):
        """The button `label` in the row of `album`, once it shows."""
        def button():
            row = self.rows().get(album)
            if row is None:
                return None
            return next((c for c in descendants(row)
                         if c.getRole() == self.pyatspi.ROLE_PUSH_BUTTON and c.name == label
                         and c.getState().contains(self.pyatspi.STATE_SHOWING)), None)
        return pump_until(button, timeout=20)

    def row_bar(self, album):
        """The progress bar of the row of `album`, named by its count."""
        row = self.rows().get(album)
        if row is None:
            return None
        return next((c for c in descendants(row)
                     if c.getRole() == self.pyatspi.ROLE_PROGRESS_BAR), None)

    def row_text(self, album):
        row = self.rows().get(album)
        if row is None:
            return ""
        return "\n".join([row.name] + [c.name for c in descendants(row)
                                       if c.getRole() == self.pyatspi.ROLE_LABEL and c.name])

    def status_button(self, label):
        return pump_until(lambda: next((c for c in descendants(self.status_bar())
                                        if c.getRole() == self.pyatspi.ROLE_PUSH_BUTTON
                                        and c.name == label
                                        and c.getState().contains(self.pyatspi.STATE_SHOWING)),
                                       None))

    def click(self, accessible):
        """Clicks the middle of a control, as a mouse does."""
        extents = accessible.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        self.display.xdotool("mousemove", str(extents.x + extents.width // 2),
                             str(extents.y + extents.height // 2), "click", "1")


class PersonDownloadsTest(unittest.TestCase):
    """One display, session bus and screen reader for every case: the
    accessibility library binds to the first session bus a process joins."""

    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.bus = SessionBus()
        cls.display = XDisplay().__enter__()
        cls.reader = ScreenReader(cls.display, cls.bus).__enter__()
        cls.announced = []
        cls.reader.pyatspi.Registry.registerEventListener(
            lambda event: cls.announced.append((event.source.getRole(), event.any_data)),
            "object:property-change:accessible-name")

    @classmethod
    def tearDownClass(cls):
        cls.reader.__exit__(None, None, None)
        cls.display.__exit__(None, None, None)
        cls.bus.close()

    def setUp(self):
        self.program = Program(PROGRAM)
        self.site = None
        del self.announced[:]
        self.folders_shown_before = len(self.bus.shown_items())

    def tearDown(self):
        self.program.remove()
        if self.site:
            self.site.close()

    def shot(self, display, name):
        display.screenshot(os.path.join(SHOTS, name + ".png"))

    def start(self, photo_delay=0.0, extra_albums=None):
        self.site = Site(extra_albums=extra_albums, photo_delay=photo_delay)
        self.program.start(self.display, self.bus, accessible=True, settings=SETTINGS)
        application = self.reader.application()
        self.assertIsNotNone(application, "the program joined the accessibility bus")
        # What the program of an earlier case announced may arrive late.
        del self.announced[:]
        return Screen(self.display, self.reader, application)

    def queue_album(self, album_id):
        display = self.display
        if not self.program.open_album(display, self.site, album_id, settle=1.0):
            self.shot(display, f"page-{album_id}-not-opened")
            self.fail(f"the browser did not open album {album_id}")
        self.program.click_parse(display)

    def status_lines(self, screen):
        return [text for role, text in self.announced
                if role == screen.pyatspi.ROLE_STATUS_BAR and isinstance(text, str)]

    def photo_requests(self, album_id):
        return [path for path in list(self.site.arrived) if path.startswith(f"/photos/{album_id}/")]

    def test_stop_half_way_leaves_whole_photos_and_continue_fetches_each_once(self):
        display = self.display
        screen = self.start(photo_delay=0.3)
        self.queue_album("a13")
        self.assertTrue(pump_until(lambda: (m := ON_DISK.match(screen.status()))
                                   and int(m.group(1)) >= 8, timeout=30), screen.status())
        self.shot(display, "downloads-running")
        screen.click(screen.status_button("停止"))
        stopped = re.compile(r"^状态：“大相册”已停止,已保存(\d+)/100张")
        self.assertTrue(pump_until(lambda: stopped.match(screen.status()), timeout=15),
                        screen.status())
        self.shot(display, "downloads-stopped")
        saved = int(stopped.match(screen.status()).group(1))
        folder = self.program.album_folder("大相册", "100")
        names = photo_folder_names(folder)
        self.assertEqual(len(names), saved, "the end counts the photos on disk")
        self.assertTrue(all(re.fullmatch(r"\d+\.jpg", name) for name in names),
                        f"no temporary file: {names}")
        self.assertNotIn("下载完成", "".join(self.status_lines(screen)))
        self.assertIn("已停止", screen.row_text("大相册"))
        time.sleep(1)
        self.assertEqual(len(photo_folder_names(folder)), saved, "nothing starts after 停止")

        # 继续, and Esc while the list has the focus stops the album again.
        screen.click(screen.row_button("大相册", "继续"))
        self.assertTrue(pump_until(lambda: (m := ON_DISK.match(screen.status()))
                                   and int(m.group(1)) >= saved + 8, timeout=30), screen.status())
        display.xdotool("key", "Escape")
        self.assertTrue(pump_until(lambda: stopped.match(screen.status()), timeout=15),
                        screen.status())
        again = int(stopped.match(screen.status()).group(1))
        self.assertGreater(again, saved)
        self.assertEqual(len(photo_folder_names(folder)), again)
        self.shot(display, "downloads-stopped-by-esc")

        screen.click(screen.row_button("大相册", "继续"))
        done = f"状态：“大相册”下载完成,新下载{100 - again}张,共100张;"
        self.assertTrue(pump_until(lambda: screen.status() == done, timeout=60),
                        screen.status())
        self.shot(display, "downloads-continued")
        self.assertEqual(sorted(photo_folder_names(folder)),
                         sorted(f"{n}.jpg" for n in range(1, 101)))
        requests = self.photo_requests("a13")
        self.assertEqual(sorted(requests), sorted(set(requests)),
                         "each photo was fetched once")
        self.assertEqual(len(requests), 100)

    def test_a_waiting_album_taken_out_of_a_queue_of_three_is_never_served(self):
        display = self.display
        # Photos come slowly while the queue is built, then quickly.
        screen = self.start(photo_delay=2.0)
        for album in ("a13", "a2", "a3"):
            self.queue_album(album)
            self.assertTrue(pump_until(lambda: album == "a13" or len(screen.rows()) >= 2))
        self.assertTrue(pump_until(lambda: set(screen.rows()) == {"大相册", "家人", "猫咪"}),
                        list(screen.rows()))
        self.assertIn("排队中", screen.row_text("家人"))
        self.shot(display, "downloads-queue")
        screen.click(screen.row_button("家人", "移出队列"))
        self.assertTrue(pump_until(lambda: "家人" not in screen.rows()))
        self.site.server.photo_delay = 0.02
        self.assertTrue(pump_until(lambda: screen.status() == "状态：“猫咪”下载完成;",
                                   timeout=90), screen.status())
        served = [path.split("/")[2] for path in list(self.site.arrived)
                  if path.startswith("/photos/")]
        self.assertNotIn("a2", served)
        self.assertEqual(served, ["a13"] * 100 + ["a3"] * 7, "served in click order")
        self.assertFalse(os.path.exists(self.program.album_folder("家人", "3")))
        # With 完成后打开目录 ticked, one request shows both albums' folders.
        self.assertTrue(wait_until(
            lambda: len(self.bus.shown_items()) > self.folders_shown_before, timeout=10))
        shown = self.bus.shown_items()[self.folders_shown_before:]
        self.assertEqual(len(shown), 1, shown)
        self.assertEqual([uri.rsplit("/", 1)[-1] for uri in shown[0]],
                         ["%E5%A4%A7%E7%9B%B8%E5%86%8C_%E5%85%B1100%E5%BC%A0",
                          "%E7%8C%AB%E5%92%AA_%E5%85%B1007%E5%BC%A0"])

    def test_retry_asks_again_for_exactly_the_photos_that_failed(self):
        display = self.display
        screen = self.start()
        faults = dict(site_module.ALBUMS_BY_ID["a12"].faults)
        try:
            self.queue_album("a12")
            box = display.find_window("^信息$", timeout=60)
            self.assertTrue(box)
            row = screen.row_text("坏照片")
            for line in ("部分失败", "照片不存在 1张(第2张)", "服务器错误 1张(第3张)"):
                self.assertIn(line, row)
            # Through the retries N only grows.
            counts = [int(m.group(1)) for m in map(ON_DISK.match, self.status_lines(screen))
                      if m]
            self.assertEqual(counts, sorted(counts), counts)
            self.shot(display, "downloads-failed")
            first = len(self.photo_requests("a12"))
            site_module.ALBUMS_BY_ID["a12"].faults.clear()
            screen.click(screen.row_button("坏照片", "重试失败的照片"))
            done = "状态：“坏照片”下载完成,新下载4张,共6张;"
            self.assertTrue(pump_until(lambda: screen.status() == done, timeout=30),
                            screen.status())
            again = self.photo_requests("a12")[first:]
            self.assertEqual(sorted(again), [f"/photos/a12/{n}.jpg" for n in (2, 3, 4, 5)])
        finally:
            site_module.ALBUMS_BY_ID["a12"].faults.update(faults)

    def test_two_albums_that_fail_share_one_box_and_closing_it_keeps_the_status(self):
        extra = {"x1": ("缺一张", 2)}
        display = self.display
        # Photos come slowly until both albums are queued, so that the
        # first cannot end (and its box take the keyboard) before then.
        screen = self.start(photo_delay=3.0, extra_albums=extra)
        site_module.ALBUMS_BY_ID["x1"].faults = {1: "404"}
        self.queue_album("a12")
        self.queue_album("x1")
        self.assertTrue(pump_until(lambda: "排队中" in screen.row_text("缺一张")))
        self.site.server.photo_delay = 0
        last = "状态：“缺一张”下载结束,有1张照片下载失败,再次点击解析相册可补下 照片不存在 1张(第1张);"
        self.assertTrue(pump_until(lambda: screen.status() == last, timeout=60),
                        screen.status())
        time.sleep(0.5)
        boxes = display.xdotool("search", "--onlyvisible", "--name", "^信息$").split()
        self.assertEqual(len(boxes), 1, "one box for both ends")
        texts = self.reader.message_box_texts(screen.application)
        self.assertTrue(any("“坏照片”" in text and "“缺一张”" in text for text in texts), texts)
        self.shot(display, "downloads-one-box")
        display.xdotool("windowfocus", "--sync", boxes[0])
        display.xdotool("key", "Return")
        self.assertTrue(wait_until(lambda: not self.box_shown(display), timeout=10))
        time.sleep(0.5)
        self.assertEqual(screen.status(), last, "closing the box put no older text back")

    def test_the_bar_and_the_text_count_the_same_photos_at_every_sample(self):
        display = self.display
        screen = self.start(photo_delay=0.4)
        self.queue_album("a13")
        status_samples, row_samples = [], []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not screen.status().startswith("状态：“大相册”"):
            # A sample counts when the text did not change while the bar was read.
            before, value, after = screen.status(), screen.bar_value(), screen.status()
            match = ON_DISK.match(before)
            if match and before == after and value is not None:
                status_samples.append((int(match.group(1)), int(match.group(2)), value))
            row_bar = screen.row_bar("大相册")
            try:
                named, value, renamed = row_bar.name, row_bar.queryValue().currentValue, row_bar.name
            except (AttributeError, GLib.GError):
                continue  # no row yet, or the row went away while it was read
            if named == renamed and "/" in named:
                on_disk, count = map(int, named.split("/"))
                row_samples.append((on_disk, count, value))
        self.shot(display, "downloads-sampled")
        for samples in (status_samples, row_samples):
            self.assertGreater(len(samples), 5, "the job was sampled while it ran")
            for on_disk, count, value in samples:
                self.assertAlmostEqual(value, on_disk / count, places=6,
                                       msg=f"text {on_disk}/{count}, bar {value}")
            on_disk = [sample[0] for sample in samples]
            self.assertEqual(on_disk, sorted(on_disk), "never going down")
            self.assertTrue(any(0 < sample[0] < sample[1] for sample in samples),
                            f"the count moves while the job runs: {samples[:3]}…{samples[-3:]}")

    @staticmethod
    def box_shown(display):
        try:
            return bool(display.xdotool("search", "--onlyvisible", "--name", "^信息$"))
        except Exception:
            return False


if __name__ == "__main__":
    unittest.main()
