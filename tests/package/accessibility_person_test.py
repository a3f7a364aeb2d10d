#!/usr/bin/python3
"""Reads the running program over AT-SPI as a screen reader would: the status
line by its role, its text as its name and every change announced; the
controls by their visible texts; Tab through every control, and Space and
Enter on "解析相册". The test starts the accessibility bus on its own session
bus. Usage: accessibility_person_test.py PROGRAM."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from album_person import (SessionBus, Site, XDisplay, photo_folder_names,  # noqa: E402
                          program_environment, wait_for_page)
from screen_reader import ScreenReader, descendants, pump_until  # noqa: E402
from x_display import stop_process  # noqa: E402

PROGRAM = sys.argv.pop(1)
START_PROMPT = "状态：请在下方页面中选择需要下载的相册,然后点击解析相册,或在上方输入框输入其他用户的主页地址,按回车键跳转;"
TAB_ORDER = ["完成后打开目录", "解析后自动下载", "自动滚动到底部", "address", "解析相册", "保存全部相册"]


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        self.bus = SessionBus()
        self.folder = tempfile.mkdtemp(prefix="vantoro-a11y-")
        self.home = os.path.join(self.folder, ".home")
        os.mkdir(self.home)
        self.program = os.path.join(self.folder, "vantoro")
        shutil.copy2(PROGRAM, self.program)
        self.processes = []

    def tearDown(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.bus.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_screen_reader_hears_the_status_line_and_reaches_every_control(self):
        site = Site()
        try:
            with XDisplay() as display, ScreenReader(display, self.bus) as reader:
                pyatspi = reader.pyatspi
                announced = []
                pyatspi.Registry.registerEventListener(
                    lambda event: announced.append((event.source.getRole(), event.any_data)),
                    "object:property-change:accessible-name")

                env = program_environment(display, self.bus, self.home)
                env.pop("NO_AT_BRIDGE", None)
                address = site.album_page("a2")
                app = subprocess.Popen([self.program, address], cwd=self.folder, env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.processes.append(app)
                window = display.find_window("^Vantoro", pid=app.pid)
                application = reader.application()
                self.assertIsNotNone(application, "the program joined the accessibility bus")

                def controls():
                    return list(descendants(application))

                status = pump_until(lambda: next(
                    (c for c in controls() if c.getRole() == pyatspi.ROLE_STATUS_BAR), None))
                self.assertIsNotNone(status, "the status line has the status-bar role")
                self.assertTrue(pump_until(lambda: status.name == START_PROMPT), status.name)

                named = {}
                for control in controls():
                    role = control.getRole()
                    # The status row's 停止 button shows only while a job runs.
                    if not control.getState().contains(pyatspi.STATE_SHOWING):
                        continue
                    if role in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX):
                        named[control.name] = control
                    elif role == pyatspi.ROLE_TEXT and control.getState().contains(
                            pyatspi.STATE_EDITABLE):
                        named["address"] = control
                self.assertEqual(sorted(named), sorted(TAB_ORDER))
                text = named["address"].queryText()
                self.assertEqual(text.getText(0, -1), address, "the address box shows ADDRESS")
                self.assertTrue(wait_for_page(site, "a2", settle=1.0))

                # From no focus, Tab visits every control in order.
                display.xdotool("windowactivate", "--sync", window)
                visited = []
                for _ in TAB_ORDER:
                    display.xdotool("key", "Tab")
                    focused = pump_until(lambda: next(
                        (name for name, control in named.items()
                         if control.getState().contains(pyatspi.STATE_FOCUSED)
                         and name not in visited), None), timeout=10)
                    visited.append(focused)
                self.assertEqual(visited, TAB_ORDER)
                # Back to 解析相册, one step against the Tab order.
                display.xdotool("key", "shift+Tab")
                self.assertTrue(pump_until(lambda: named["解析相册"].getState().contains(
                    pyatspi.STATE_FOCUSED), timeout=10), "Shift+Tab reached 解析相册")

                # Space and then Enter on the focused button each run a job,
                # and every status it shows is announced: the second finds
                # every photo on disk already.
                ends = {"space": "状态：“家人”下载完成;", "Return": "状态：“家人”相册已是最新,共3张;"}
                for key, end in ends.items():
                    with self.subTest(key=key):
                        del announced[:]
                        display.xdotool("key", key)
                        done = (pyatspi.ROLE_STATUS_BAR, end)
                        self.assertTrue(pump_until(lambda: done in announced, timeout=30),
                                        announced)
                        self.assertIn((pyatspi.ROLE_STATUS_BAR, "状态：正在下载3/3;"), announced)
                self.assertEqual(sorted(photo_folder_names(os.path.join(self.folder, "家人_共3张"))),
                                 ["1.jpg", "2.jpg", "3.jpg"])
        finally:
            site.close()


if __name__ == "__main__":
    unittest.main()
