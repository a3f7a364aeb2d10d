#!/usr/bin/python3
"""Kills the program with SIGKILL at random moments of a download of large
photos that arrive slowly, a bounded number of rounds, then lets a last job
finish the album. While the program runs, a watcher reads every N.jpg that
appears or changes and checks that it is the whole photo at that moment, so
that a write into the photo's own name cannot pass unseen. At the end every
photo is there and whole, and no hidden temporary file of a killed round is
left. The same for the takeover of a grown album's photos from its older
folder, on one file system and by copy (as between two): killed while the
takeover runs, then a click fetches only the photos no folder has. The seed
is fixed and printed; VANTORO_TEST_SEED sets another."""

import json
import os
import random
import re
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from album_person import (ALBUM_RECORD, Program, SessionBus, Site, XDisplay, photo_folder_names,  # noqa: E402
                          wait_until)
import server as sample_site  # noqa: E402  (tests/site, on the path album_person set)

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
# The grown album: its older folder's photos, and the two new ones.
TAKEN_PHOTOS = 300
TAKEN_BYTES = 20_000
TAKEOVER_ROUNDS = 3
JOURNAL = ".vantoro-journal.json"
HIDDEN_LEFTOVER = re.compile(r"^\.(vantoro-move-|vantoro-journal|.*\.(part|take)-)")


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


class EnvironmentProgram(Program):
    """The program started with extra environment."""

    def __init__(self, built, extra_env):
        super().__init__(built)
        self.extra_env = extra_env

    def start(self, display, bus, accessible=False, settings=None):
        return super().start(display, bus, accessible, dict(self.extra_env, **(settings or {})))


def folder_bytes(folder):
    """Every photo file of a folder with its bytes."""
    contents = {}
    for name in photo_folder_names(folder):
        with open(os.path.join(folder, name), "rb") as data:
            contents[name] = data.read()
    return contents


def journal_state(path):
    """The journal file's inode and time, None when there is none."""
    try:
        status = os.stat(path)
        return (status.st_ino, status.st_mtime_ns)
    except FileNotFoundError:
        return None


def set_album_size(album_id, photos):
    album = sample_site.ALBUMS_BY_ID[album_id]
    album.count_text = str(photos)
    album.photo_count = photos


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

    def test_a_killed_takeover_is_taken_up_and_fetches_only_new_photos(self):
        seed = int(os.environ.get("VANTORO_TEST_SEED", DEFAULT_SEED))
        chance = random.Random(seed + 1)
        album_id, name = "t300", "接管相册"
        site = Site({album_id: (name, TAKEN_PHOTOS)}, photo_bytes=TAKEN_BYTES, photos_per_page=0)
        bus = SessionBus()
        try:
            with XDisplay() as display:
                # Links are made in a few milliseconds, copies take longer:
                # the kill comes within the time the takeover takes.
                for way, env, latest in (("one file system", {}, 0.0),
                                         ("by copy, as between file systems",
                                          {"VANTORO_TEST_TAKEOVER_BY_COPY": "1"}, 0.03)):
                    with self.subTest(way=way):
                        self.kill_takeovers(display, bus, site, album_id, name, env,
                                            lambda: chance.uniform(0, latest))
        finally:
            bus.close()
            site.close()

    def kill_takeovers(self, display, bus, site, album_id, name, env, delay):
        program = EnvironmentProgram(PROGRAM, env)
        try:
            set_album_size(album_id, TAKEN_PHOTOS)
            calls = len(bus.shown_items())
            self.run_job(display, bus, program, site, album_id)
            self.assertTrue(wait_until(lambda: len(bus.shown_items()) > calls, timeout=120),
                            "the older folder's job ran to its end")
            older = program.album_folder(name, str(TAKEN_PHOTOS))
            older_before = folder_bytes(older)

            grown = TAKEN_PHOTOS + 2
            set_album_size(album_id, grown)
            folder = program.album_folder(name, str(grown))
            expected = {f"{n}.jpg": site.photo_bytes(album_id, n) for n in range(1, grown + 1)}
            journal = os.path.join(folder, JOURNAL)
            for round_number in range(1, TAKEOVER_ROUNDS + 1):
                before = journal_state(journal)
                self.run_job(display, bus, program, site, album_id)
                # The kill comes as the takeover writes its journal, or, when
                # it was too quick to be seen, once it is done.
                wait_until(lambda: journal_state(journal) not in (None, before)
                           or os.path.exists(os.path.join(folder, ALBUM_RECORD)),
                           timeout=60, interval=0.001)
                time.sleep(delay())
                program.process.send_signal(signal.SIGKILL)
                program.process.wait(10)
                names = os.listdir(folder)
                photos = [n for n in names if PHOTO_NAME.match(n)]
                print(f"takeover round {round_number}: {len(photos)} photos, "
                      f"journal {'left' if JOURNAL in names else 'gone'}", flush=True)
                for photo in photos:
                    with open(os.path.join(folder, photo), "rb") as data:
                        self.assertEqual(data.read(), expected[photo], f"{photo} is whole and right")

            missing = [n for n in (grown - 1, grown)
                       if not os.path.exists(os.path.join(folder, f"{n}.jpg"))]
            calls = len(bus.shown_items())
            self.run_job(display, bus, program, site, album_id)
            self.assertTrue(wait_until(lambda: len(bus.shown_items()) > calls, timeout=120),
                            "the last job ran to its end")
            fetched = [path for path in list(site.arrived) if f"/photos/{album_id}/" in path]
            self.assertEqual(len(fetched), len(missing),
                             f"only the photos no folder had are fetched: {fetched}")
            names = os.listdir(folder)
            self.assertEqual([n for n in names if HIDDEN_LEFTOVER.match(n)], [],
                             "no hidden leftover")
            self.assertEqual(sorted(n for n in names if PHOTO_NAME.match(n)), sorted(expected))
            for photo, data in expected.items():
                with open(os.path.join(folder, photo), "rb") as saved:
                    self.assertEqual(saved.read(), data, photo)
            self.assertEqual(folder_bytes(older), older_before, "the older folder as it was")
        finally:
            program.remove()

    @staticmethod
    def run_job(display, bus, program, site, album_id="k30"):
        site.arrived.clear()
        program.stop()
        program.start(display, bus)
        if not program.open_album(display, site, album_id, settle=1.0):
            raise AssertionError("the browser did not open the album")
        program.click_parse(display)

    @staticmethod
    def photo_names(folder):
        if not os.path.isdir(folder):
            return []
        return [name for name in os.listdir(folder) if PHOTO_NAME.match(name)]


if __name__ == "__main__":
    unittest.main()
