#!/usr/bin/python3
"""Kills the program with SIGKILL at random moments of a 200-photo download,
a bounded number of rounds, then lets a last pass finish the album: every
photo file that exists at any point is whole, and at the end every photo is
there and equal to the served one. The seed is printed so that a failing
round can be run again (VANTORO_TEST_SEED)."""

import os
import random
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from album_desktop import Desktop, Program, SessionBus, Site, wait_for_page, wait_until  # noqa: E402

PROGRAM = sys.argv.pop(1)
ROUNDS = 6
PHOTOS = 200
PHOTO_NAME = re.compile(r"^[1-9][0-9]*\.jpg$")


class KillAlbumTest(unittest.TestCase):
    def test_photos_stay_whole_across_kills(self):
        seed = int(os.environ.get("VANTORO_TEST_SEED", random.randrange(1 << 30)))
        print(f"seed {seed} (VANTORO_TEST_SEED={seed} repeats these kills)", flush=True)
        chance = random.Random(seed)
        site = Site({"k200": ("断电相册", PHOTOS)}, photo_bytes=50_000, photo_delay=0.03, photos_per_page=0)
        bus = SessionBus()
        program = Program(PROGRAM)
        folder = program.album_folder("断电相册", str(PHOTOS))
        expected = {f"{n}.jpg": site.photo_bytes("k200", n) for n in range(1, PHOTOS + 1)}
        try:
            with Desktop() as desktop:
                for round_number in range(1, ROUNDS + 1):
                    with self.subTest(round=round_number):
                        self.run_pass(desktop, bus, program, site)
                        time.sleep(chance.uniform(0.05, 2.0))
                        program.process.send_signal(signal.SIGKILL)
                        program.process.wait(10)
                        self.check_whole(folder, expected)
                        others = set(os.listdir(folder) if os.path.isdir(folder) else []) \
                            - set(self.photo_names(folder))
                        print(f"round {round_number}: {len(self.photo_names(folder))} photos on disk, "
                              f"{len(others)} other files", flush=True)

                self.run_pass(desktop, bus, program, site)
                self.assertTrue(wait_until(lambda: bus.shown_items(), timeout=120),
                                "the last pass ran to its end")
                self.assertEqual(sorted(self.photo_names(folder)), sorted(expected))
                self.check_whole(folder, expected)
                program.stop()
        finally:
            program.remove()
            bus.close()
            site.close()

    @staticmethod
    def run_pass(desktop, bus, program, site):
        site.arrived.clear()
        program.start(desktop, bus)
        program.open_address(desktop, site.album_page("k200"))
        if not wait_for_page(site, "k200", settle=1.0):
            raise AssertionError("the browser did not open the album")
        program.click_parse(desktop)

    @staticmethod
    def photo_names(folder):
        if not os.path.isdir(folder):
            return []
        return [name for name in os.listdir(folder) if PHOTO_NAME.match(name)]

    def check_whole(self, folder, expected):
        for name in self.photo_names(folder):
            with open(os.path.join(folder, name), "rb") as photo:
                self.assertTrue(photo.read() == expected[name], f"{name} is not the whole photo")


if __name__ == "__main__":
    unittest.main()
