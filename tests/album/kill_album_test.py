#!/usr/bin/python3
"""Kills the program with SIGKILL at random moments of a download of large
photos that arrive slowly, a bounded number of rounds, then lets a last job
finish the album. While the program runs, a watcher reads every N.jpg that
appears or changes and checks that it is the whole photo at that moment, so
that a write into the photo's own name cannot pass unseen. At the end every
photo is there and whole, and no hidden temporary file of a killed round is
left. The seed is fixed and printed; VANTORO_TEST_SEED sets another."""

import json
import os
import random
import re
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from album_person import (ALBUM_RECORD, Program, SessionBus, Site, XDisplay, photo_folder_names,  # noqa: E402
                          wait_for_page, wait_until)

PROGRAM = sys.argv.pop(1)
ROUNDS = 5
PHOTOS = 30
PHOTO_BYTES = 3_000_000
# Each photo leaves the server in pieces with a pause between them, so that
# its transfer, and with it any write into the photo's name, lasts about a
# quarter of a second: a kill or a look at the folder lands inside it often.
PIECE_BYTES = 256 * 1024
PIECE_PAUSE = 0.02
PHOTO_NAME = re.compile(r"^[1-9][0-9]*\.jpg$")
DEFAULT_SEED = 20261218


def trickle_photos(site):
    """Makes the site send large photos piece by piece."""
    base = site.server.RequestHandlerClass

    class TrickleHandler(base):
        def send(handler, status, content_type, body):
            if content_type != "image/jpeg" or len(body) < PIECE_BYTES:
                return super().send(status, content_type, body)
            handler.send_response(status)
            handler.send_header("Content-Type", content_type)
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            try:
                for start in range(0, len(body), PIECE_BYTES):
                    handler.wfile.write(body[start:start + PIECE_BYTES])
                    handler.wfile.flush()
                    time.sleep(PIECE_PAUSE)
            except (BrokenPipeError, ConnectionResetError):
                handler.close_connection = True  # the program was killed

    site.server.RequestHandlerClass = TrickleHandler


class Watcher:
    """Reads every photo file whose size, time or inode changed, as often as
    it can, and records each one that is not the whole photo."""

    def __init__(self, folder, expected):
        self.folder = folder
        self.expected = expected
        self.seen = {}
        self.broken = []
        self.looks = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping.is_set():
            self.look()

    def look(self):
        try:
            names = os.listdir(self.folder)
        except FileNotFoundError:
            return
        for name in names:
            if not PHOTO_NAME.match(name):
                continue
            path = os.path.join(self.folder, name)
            try:
                status = os.stat(path)
                key = (status.st_ino, status.st_size, status.st_mtime_ns)
                if self.seen.get(name) == key:
                    continue
                with open(path, "rb") as photo:
                    data = photo.read()
            except FileNotFoundError:
                continue
            self.looks += 1
            self.seen[name] = key
            if data != self.expected[name]:
                self.broken.append(f"{name}: {len(data)} of {len(self.expected[name])} bytes")

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self.look()
        return self.broken


class KillAlbumTest(unittest.TestCase):
    def test_photos_stay_whole_across_kills(self):
        seed = int(os.environ.get("VANTORO_TEST_SEED", DEFAULT_SEED))
        print(f"seed {seed}", flush=True)
        chance = random.Random(seed)
        site = Site({"k30": ("断电相册", PHOTOS)}, photo_bytes=PHOTO_BYTES, photos_per_page=0)
        trickle_photos(site)
        bus = SessionBus()
        program = Program(PROGRAM)
        folder = program.album_folder("断电相册", str(PHOTOS))
        expected = {f"{n}.jpg": site.photo_bytes("k30", n) for n in range(1, PHOTOS + 1)}
        try:
            with XDisplay() as display:
                for round_number in range(1, ROUNDS + 1):
                    with self.subTest(round=round_number):
                        self.run_job(display, bus, program, site)
                        watcher = Watcher(folder, expected)
                        time.sleep(chance.uniform(0.3, 3.0))
                        program.process.send_signal(signal.SIGKILL)
                        program.process.wait(10)
                        broken = watcher.stop()
                        others = sorted(set(os.listdir(folder) if os.path.isdir(folder) else [])
                                        - set(self.photo_names(folder)))
                        print(f"round {round_number}: {len(self.photo_names(folder))} photos on disk, "
                              f"{watcher.looks} looks, left beside them: {others}", flush=True)
                        self.assertEqual(broken, [], "a photo file was seen while not whole")
                        record = os.path.join(folder, ALBUM_RECORD)
                        if os.path.exists(record):
                            with open(record, "rb") as text:
                                json.loads(text.read().decode("latin-1"))  # whole: it parses

                calls = len(bus.shown_items())
                self.run_job(display, bus, program, site)
                watcher = Watcher(folder, expected)
                finished = wait_until(lambda: len(bus.shown_items()) > calls, timeout=120)
                self.assertEqual(watcher.stop(), [], "a photo file was seen while not whole")
                self.assertTrue(finished, "the last job ran to its end")
                self.assertEqual(sorted(photo_folder_names(folder)), sorted(expected),
                                 "every photo, and no temporary file of a killed round")
                program.stop()
        finally:
            program.remove()
            bus.close()
            site.close()

    @staticmethod
    def run_job(display, bus, program, site):
        site.arrived.clear()
        program.stop()
        program.start(display, bus)
        # On a loaded machine the first keys can reach a window that is not
        # ready for them yet: the address is typed again once.
        for _ in range(2):
            program.open_address(display, site.album_page("k30"))
            if wait_for_page(site, "k30", settle=1.0):
                break
        else:
            raise AssertionError("the browser did not open the album")
        program.click_parse(display)

    @staticmethod
    def photo_names(folder):
        if not os.path.isdir(folder):
            return []
        return [name for name in os.listdir(folder) if PHOTO_NAME.match(name)]


if __name__ == "__main__":
    unittest.main()
