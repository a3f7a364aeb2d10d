#!/usr/bin/python3
"""Times what the album record costs and saves, driving the built program over
the loopback sample site, each job from the click on "解析相册" to the file
manager's call at its end:

- update: a 1,000-photo album that grew by 10 photos, passed in a program
  folder that holds the 1,000 from an earlier job (1,000 taken over, 10
  fetched), beside a fresh job of the same 1,010-photo album in the same
  round; the target is an update in at most 0.05 of the fresh job's time.
- record: a fresh 1,000-photo pass with the record kept up to date beside one
  with its writes off (VANTORO_BENCH_NO_RECORD=1) in the same round; the
  target is a cost of at most 5 %.

With --baseline, another build (an earlier commit's) takes the update rounds
beside the program in the same run, so that their update times compare.

    album_record_bench.py BUILT_PROGRAM [--baseline BUILT_PROGRAM] [--photos N] [--grown G]
                          [--bytes B] [--repeat R] [--only update|record]
"""

import argparse
import ctypes
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "support"))
from album_person import (Program, SessionBus, Site,  # noqa: E402
                          wait_until)
from main_form_layout import PARSE_BUTTON  # noqa: E402
import server as sample_site  # noqa: E402  (tests/site, on the path album_person set)
from x_display import XDisplay  # noqa: E402

ALBUM = "recordbench"
NAME = "记录基准"


class BenchProgram(Program):
    """The program in a folder of its own, started with extra environment."""

    def __init__(self, built, extra_env=None):
        super().__init__(built)
        self.extra_env = extra_env or {}

    def start(self, display, bus, accessible=False, settings=None):
        return super().start(display, bus, accessible, dict(self.extra_env, **(settings or {})))


class ButtonPress:
    """Presses and releases the first mouse button where the pointer is, through
    the X test extension as xdotool does, but from this process: a job's time
    then starts at the click, not at an xdotool process started before it."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"the display {display_name} did not open")

    def click(self):
        """The moment of the click, in seconds of time.monotonic()."""
        clicked = time.monotonic()
        for pressed in (1, 0):
            self.xtest.XTestFakeButtonEvent(self.display, 1, pressed, 0)
        self.x11.XFlush(self.display)
        return clicked

    def close(self):
        self.x11.XCloseDisplay(self.display)


def SetAlbumSize(photos):
    album = sample_site.ALBUMS_BY_ID[ALBUM]
    album.count_text = str(photos)
    album.photo_count = photos


def TimeJob(desktop, bus, program, site, photos):
    """One job of the album at `photos` photos in a started program: the
    seconds it took and how many photos it asked the site for."""
    SetAlbumSize(photos)
    site.arrived.clear()
    if not program.open_album(desktop, site, ALBUM, settle=2.0):
        raise RuntimeError("the browser did not open the album")
    calls = len(bus.shown_items())
    site.arrived.clear()
    desktop.xdotool("mousemove", "--window", program.window, *map(str, PARSE_BUTTON))
    time.sleep(0.2)
    press = ButtonPress(desktop.display)
    try:
        start = press.click()
    finally:
        press.close()
    if not wait_until(lambda: len(bus.shown_items()) > calls, timeout=900, interval=0.01):
        raise RuntimeError("the job did not end")
    # The end is the call's arrival at the file manager, as that records it:
    # the poll above and the stand-in's own writing would add up to tens of
    # milliseconds, much of an update's time.
    elapsed = wait_until(lambda: bus.shown_times()[calls:], timeout=10, interval=0.01)[0] - start
    folder = program.album_folder(NAME, str(photos))
    saved = len([name for name in os.listdir(folder) if name.endswith(".jpg")])
    if saved != photos:
        raise RuntimeError(f"the job saved {saved} of {photos} photos")
    fetched = len([path for path in list(site.arrived) if f"/photos/{ALBUM}/" in path])
    return elapsed, fetched


def FreshPass(desktop, bus, built, site, photos, extra_env=None):
    program = BenchProgram(built, extra_env)
    try:
        program.start(desktop, bus)
        return TimeJob(desktop, bus, program, site, photos)
    finally:
        program.remove()


def UpdatePass(desktop, bus, built, site, photos, grown):
    """Saves the album at `photos`, then, grown, times the second job."""
    program = BenchProgram(built)
    try:
        program.start(desktop, bus)
        TimeJob(desktop, bus, program, site, photos)
        return TimeJob(desktop, bus, program, site, photos + grown)
    finally:
        program.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--baseline", help="another build, timed beside the program's updates")
    parser.add_argument("--photos", type=int, default=1000)
    parser.add_argument("--grown", type=int, default=10)
    parser.add_argument("--bytes", type=int, default=50_000)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--only", choices=["update", "record"])
    args = parser.parse_args()

    site = Site({ALBUM: (NAME, args.photos)}, photo_bytes=args.bytes, photos_per_page=0)
    bus = SessionBus()
    updates, freshGrown, withRecord, withoutRecord = [], [], [], []
    baseUpdates, baseFresh = [], []
    try:
        with XDisplay() as desktop:
            for round_number in range(args.repeat):
                if args.only in (None, "update"):
                    elapsed, fetched = UpdatePass(desktop, bus, args.program, site, args.photos,
                                                  args.grown)
                    if fetched != args.grown:
                        raise RuntimeError(f"the update fetched {fetched} photos, not {args.grown}")
                    updates.append(elapsed)
                    freshGrown.append(FreshPass(desktop, bus, args.program, site,
                                                args.photos + args.grown)[0])
                    if args.baseline:
                        elapsed, fetched = UpdatePass(desktop, bus, args.baseline, site,
                                                      args.photos, args.grown)
                        if fetched != args.grown:
                            raise RuntimeError(f"the baseline's update fetched {fetched} photos")
                        baseUpdates.append(elapsed)
                        baseFresh.append(FreshPass(desktop, bus, args.baseline, site,
                                                   args.photos + args.grown)[0])
                if args.only in (None, "record"):
                    # Which goes first alternates, so that neither always runs on a warmer system.
                    pair = [(withRecord, {}), (withoutRecord, {"VANTORO_BENCH_NO_RECORD": "1"})]
                    for times, env in pair if round_number % 2 == 0 else reversed(pair):
                        times.append(FreshPass(desktop, bus, args.program, site, args.photos,
                                               env)[0])
    finally:
        bus.close()
        site.close()

    print(f"album: {args.photos} photos of {args.bytes} bytes, median of {args.repeat} rounds")
    if updates:
        update, fresh = statistics.median(updates), statistics.median(freshGrown)
        print(f"update, {args.photos} taken over + {args.grown} fetched: {update:8.3f} s")
        print(f"fresh job of the {args.photos + args.grown} photos:        {fresh:8.3f} s")
        print(f"ratio update / fresh:                       {update / fresh:8.3f}  (target <= 0.05)")
    if baseUpdates:
        baseUpdate, baseFreshTime = statistics.median(baseUpdates), statistics.median(baseFresh)
        print(f"baseline update:                            {baseUpdate:8.3f} s")
        print(f"baseline fresh job:                         {baseFreshTime:8.3f} s")
        print(f"baseline ratio update / fresh:              {baseUpdate / baseFreshTime:8.3f}")
        print(f"update / baseline update:                   {update / baseUpdate:8.3f}"
              "  (target <= 1.1)")
    if withRecord:
        kept, off = statistics.median(withRecord), statistics.median(withoutRecord)
        print(f"fresh job, record kept:                    {kept:8.3f} s")
        print(f"fresh job, record writes off:              {off:8.3f} s")
        print(f"record's cost:                              {100 * (kept / off - 1):7.1f} %"
              "  (target <= 5 %)")
    print("runs: update " + " ".join(f"{t:.3f}" for t in updates) + "; fresh grown " +
          " ".join(f"{t:.3f}" for t in freshGrown) + "; record kept " +
          " ".join(f"{t:.3f}" for t in withRecord) + "; record off " +
          " ".join(f"{t:.3f}" for t in withoutRecord) + "; baseline update " +
          " ".join(f"{t:.3f}" for t in baseUpdates) + "; baseline fresh " +
          " ".join(f"{t:.3f}" for t in baseFresh))


if __name__ == "__main__":
    main()
