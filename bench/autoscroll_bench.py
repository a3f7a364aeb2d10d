#!/usr/bin/python3
"""Times "自动滚动到底部" on an album that nobody has scrolled: a page of N
photos (1,000 by default) that lists 50 at first and 50 more each time it is
scrolled to its end, each batch showing after the page's own delay (0.5 s).
The page cannot list its last photo sooner than its batches × its delay: that
is the baseline. The program is timed from the click on "解析相册" to the first
photo request, which the pass makes only once it has read the whole list and
passed the count check; the time until the browser asked for the last
thumbnail (the page listing its last batch) is printed beside it. The ratio
to the baseline should stay within 1.3.

    autoscroll_bench.py BUILT_PROGRAM [--photos N] [--per-scroll K] [--delay S] [--repeat R]
"""

import argparse
import math
import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "album"))
from album_person import Program, SessionBus, Site, site, wait_for_page, wait_until  # noqa: E402
from main_form_layout import AUTO_SCROLL_CHECK  # noqa: E402
from x_display import XDisplay  # noqa: E402

ALBUM = "scroll-bench"
NAME = "滚动基准"
ALLOWED_RATIO = 1.3


class TimedSite(Site):
    """The sample site, noting when each request arrives."""

    def __init__(self):
        super().__init__()
        self.arrivals = []  # (monotonic seconds, path)
        lock = threading.Lock()
        arrivals = self.arrivals

        class TimedHandler(self.server.RequestHandlerClass):
            def do_GET(handler):
                with lock:
                    arrivals.append((time.monotonic(), handler.path))
                super().do_GET()

        self.server.RequestHandlerClass = TimedHandler

    def first(self, prefix):
        return next((t for t, path in list(self.arrivals) if path.startswith(prefix)), None)

    def at(self, path):
        return next((t for t, p in list(self.arrivals) if p == path), None)


def TimeScroll(desktop, bus, built, site_, photos):
    program = Program(built)
    try:
        program.start(desktop, bus)
        desktop.xdotool("mousemove", "--window", program.window, *map(str, AUTO_SCROLL_CHECK),
                        "click", "1")
        program.open_address(desktop, site_.album_page(ALBUM))
        if not wait_for_page(site_, ALBUM, settle=2.0):
            raise RuntimeError("the browser did not open the album")
        site_.arrivals.clear()
        start = time.monotonic()
        program.click_parse(desktop)
        if not wait_until(lambda: site_.first(f"/photos/{ALBUM}/"), timeout=900, interval=0.01):
            raise RuntimeError("the pass never began to download")
        downloading = site_.first(f"/photos/{ALBUM}/") - start
        # The browser asks for a thumbnail a moment after the page lists it.
        lastThumbnail = wait_until(lambda: site_.at(f"/thumbs/{ALBUM}/{photos}.jpg"), timeout=10)
        if lastThumbnail is None:
            raise RuntimeError("the page never listed its last photo")
        return downloading, lastThumbnail - start
    finally:
        program.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--photos", type=int, default=1000)
    parser.add_argument("--per-scroll", type=int, default=50)
    parser.add_argument("--delay", type=float, default=0.5)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    album = site.Album(ALBUM, NAME, str(args.photos), args.photos, "", lazy=True,
                       load_delay=(args.delay, args.delay), per_page=args.per_scroll)
    site.ALBUMS.append(album)
    site.ALBUMS_BY_ID[ALBUM] = album
    batches = math.ceil((args.photos - args.per_scroll) / args.per_scroll)
    baseline = batches * args.delay

    site_ = TimedSite()
    bus = SessionBus()
    try:
        with XDisplay() as desktop:
            runs = [TimeScroll(desktop, bus, args.program, site_, args.photos)
                    for _ in range(args.repeat)]
    finally:
        bus.close()
        site_.close()

    found = statistics.median(run[0] for run in runs)
    listed = statistics.median(run[1] for run in runs)
    print(f"album: {args.photos} photos, {args.per_scroll} at first and per scroll, "
          f"{args.delay:.2f} s before each batch shows")
    print(f"baseline (page's own loading): {batches} batches x {args.delay:.2f} s = {baseline:.2f} s")
    print("runs (click to first photo request / to last photo listed): " +
          ", ".join(f"{a:.2f} s / {b:.2f} s" for a, b in runs))
    ratio = found / baseline
    print(f"median: last photo listed after {listed:.2f} s, pass downloading after {found:.2f} s")
    print(f"click to photos found / baseline = {ratio:.2f} (allowed {ALLOWED_RATIO}): "
          f"{'within' if ratio <= ALLOWED_RATIO else 'OVER'}")
    return 0 if ratio <= ALLOWED_RATIO else 1


if __name__ == "__main__":
    sys.exit(main())
