#!/usr/bin/python3
"""Times "自动滚动到底部" on an album that nobody has scrolled: a page of N
photos (20,000 by default) that lists 50 at first and 50 more each time it is
scrolled to its end, each batch showing after the page's own delay (0.5 s).
The page cannot list its last photo sooner than its batches × its delay: that
is the page's own loading bound. The program is timed from the click on
"解析相册" to the first photo request, which the job makes only once it has
read the whole list and passed the count check; the time until the browser
asked for the last thumbnail (the page listing its last batch) is printed
beside it. The ratio to the bound should stay within 1.3 (1.5 with --flip).

With --flip, the page lays its list out anew after each batch shows: its last
rows collapse and come back (its height shrinks, then grows again), and it
takes no scroll event until it is done, so a scroll that lands then is lost
to it. A scroll to the end of a view that already sits there moves nothing
and makes no event: the program must scroll so that the page sees one again.

With --baseline, another build is timed in the same rounds. A build that
stops scrolling after a time limit (180 s, read from VANTORO_SCROLL_LIMIT_MS)
has it raised for the run, since a large album takes longer than that to
list; with --own-limit it keeps its own, so that a run of 100,000 photos shows
whether each build reaches the album's end at all.

    autoscroll_bench.py BUILT_PROGRAM [--baseline OTHER] [--photos N] [--per-scroll K]
                        [--delay S] [--flip] [--own-limit] [--repeat R]
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "support"))
from album_person import Program, SessionBus, Site, site, wait_until  # noqa: E402
from main_form_layout import AUTO_SCROLL_CHECK  # noqa: E402
from x_display import XDisplay  # noqa: E402

ALBUM = "scroll-bench"
NAME = "滚动基准"
ALLOWED_RATIO = 1.3
ALLOWED_RATIO_FLIP = 1.5
SCROLL_LIMIT_MS = 3_600_000

# Runs after the page's own script: each batch that shows is followed by a
# new layout of the list in which the page ignores scrolling, as a page that
# re-renders its list would. The page's wheel and key listeners call its
# check by name, so they are held off by the same layout.
FLIP_SCRIPT = """<script>
let layingOut = false;
const ShowBatch = ShowMorePhotos;
ShowMorePhotos = function () {
  ShowBatch();
  const rows = Array.from(document.querySelectorAll("#photo-list .photo")).slice(-20);
  layingOut = true;
  rows.forEach(row => row.style.display = "none");
  setTimeout(() => rows.forEach(row => row.style.display = ""), 150);
  setTimeout(() => layingOut = false, 250);
};
const AtBottomCheck = OnMaybeAtBottom;
window.removeEventListener("scroll", OnMaybeAtBottom);
OnMaybeAtBottom = function () { if (!layingOut) AtBottomCheck(); };
window.addEventListener("scroll", OnMaybeAtBottom);
</script>
"""


def quiet_about_dropped_connections(server):
    """Leaves out the traceback of a connection that the program dropped when
    it was stopped; any other error in a handler is still printed."""
    report = server.handle_error

    def handle_error(request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            report(request, client_address)
    server.handle_error = handle_error


class TimedSite(Site):
    """The sample site, noting when each request arrives; with `flip`, the
    bench album's page lays its list out anew after each batch."""

    def __init__(self, flip):
        super().__init__()
        self.arrivals = []  # (monotonic seconds, path)
        lock = threading.Lock()
        arrivals = self.arrivals
        page = f"/{site.MEMBER}/album/{ALBUM}"

        class TimedHandler(self.server.RequestHandlerClass):
            def do_GET(handler):
                with lock:
                    arrivals.append((time.monotonic(), handler.path))
                super().do_GET()

            def send_page(handler, title, body, head="", **page_options):
                if flip and handler.path.startswith(page):
                    head += FLIP_SCRIPT
                super().send_page(title, body, head, **page_options)

        self.server.RequestHandlerClass = TimedHandler
        quiet_about_dropped_connections(self.server)

    def first(self, prefix):
        return next((t for t, path in list(self.arrivals) if path.startswith(prefix)), None)

    def at(self, path):
        return next((t for t, p in list(self.arrivals) if p == path), None)

    def batch_gaps(self, per_scroll):
        """Seconds between the first thumbnails of one batch and the next, in page order."""
        firsts = []
        for number in range(per_scroll + 1, 10**9, per_scroll):
            arrival = self.at(f"/thumbs/{ALBUM}/{number}.jpg")
            if arrival is None:
                break
            firsts.append(arrival)
        return [later - earlier for earlier, later in zip(firsts, firsts[1:])]

    def thumbnails(self):
        return sum(1 for _, path in list(self.arrivals) if path.startswith(f"/thumbs/{ALBUM}/"))


def message_box_shown(desktop):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^信息$"],
                           env=desktop.env, capture_output=True, text=True)
    return found.returncode == 0 and bool(found.stdout.split())


def time_scroll(desktop, bus, built, site_, photos, per_scroll):
    """(click to first photo request, click to last thumbnail, the gaps
    between batches) in seconds, or a text saying how the run ended short."""
    program = Program(built)
    try:
        program.start(desktop, bus)
        desktop.xdotool("mousemove", "--window", program.window, *map(str, AUTO_SCROLL_CHECK),
                        "click", "1")
        if not program.open_album(desktop, site_, ALBUM, settle=0):
            raise RuntimeError("the browser did not open the album")
        # A big album's page carries every photo still to come in a script of
        # its own, which takes the browser a while: the click waits until the
        # page has listed its first batch and asked for its thumbnails.
        if not wait_until(lambda: site_.at(f"/thumbs/{ALBUM}/{per_scroll}.jpg"), timeout=120):
            raise RuntimeError("the album page did not list its first photos")
        time.sleep(2.0)
        site_.arrivals.clear()
        start = time.monotonic()
        program.click_parse(desktop)
        ended = wait_until(lambda: site_.first(f"/photos/{ALBUM}/") or message_box_shown(desktop),
                           timeout=1800, interval=0.05)
        if not site_.first(f"/photos/{ALBUM}/"):
            how = "a message box" if ended else "nothing"
            return (f"{how} after {time.monotonic() - start:.1f} s, "
                    f"{site_.thumbnails()} of {photos} photos listed")
        downloading = site_.first(f"/photos/{ALBUM}/") - start
        # The browser asks for a thumbnail a moment after the page lists it.
        last_thumbnail = wait_until(lambda: site_.at(f"/thumbs/{ALBUM}/{photos}.jpg"), timeout=10)
        if last_thumbnail is None:
            raise RuntimeError("the page never listed its last photo")
        return downloading, last_thumbnail - start, site_.batch_gaps(per_scroll)
    finally:
        program.remove()


def report(label, runs, bound, allowed):
    """Prints one build's runs; returns its ratio to the bound, None when a run ended short."""
    short = [run for run in runs if isinstance(run, str)]
    whole = [run for run in runs if not isinstance(run, str)]
    print(f"{label}:")
    if whole:
        print("  runs (click to first photo request / to last photo listed): " +
              ", ".join(f"{a:.2f} s / {b:.2f} s" for a, b, _ in whole))
        for _, _, gaps in whole:
            tenth = max(1, len(gaps) // 10)
            print(f"  gap between batches: median {statistics.median(gaps):.3f} s, first tenth "
                  f"{statistics.median(gaps[:tenth]):.3f} s, last tenth "
                  f"{statistics.median(gaps[-tenth:]):.3f} s, worst {max(gaps):.3f} s")
    for run in short:
        print(f"  run ended short: {run}")
    if short or not whole:
        print(f"  click to photos found / bound: not reached in {len(short)} of {len(runs)} runs")
        return None
    found = statistics.median(run[0] for run in whole)
    listed = statistics.median(run[1] for run in whole)
    ratio = found / bound
    print(f"  median: last photo listed after {listed:.2f} s, pass downloading after {found:.2f} s")
    print(f"  click to photos found / bound = {ratio:.2f} (allowed {allowed}): "
          f"{'within' if ratio <= allowed else 'OVER'}")
    return ratio


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--baseline", help="another build, timed in the same rounds")
    parser.add_argument("--photos", type=int, default=20_000)
    parser.add_argument("--per-scroll", type=int, default=50)
    parser.add_argument("--delay", type=float, default=0.5)
    parser.add_argument("--flip", action="store_true",
                        help="the page lays its list out anew after each batch")
    parser.add_argument("--own-limit", action="store_true",
                        help="leave each build's own auto-scroll time limit, if it has one")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    allowed = ALLOWED_RATIO_FLIP if args.flip else ALLOWED_RATIO

    album = site.Album(ALBUM, NAME, str(args.photos), args.photos, "", lazy=True,
                       load_delay=(args.delay, args.delay), per_page=args.per_scroll)
    site.ALBUMS.append(album)
    site.ALBUMS_BY_ID[ALBUM] = album
    batches = math.ceil((args.photos - args.per_scroll) / args.per_scroll)
    bound = batches * args.delay
    if not args.own_limit:
        os.environ["VANTORO_SCROLL_LIMIT_MS"] = str(SCROLL_LIMIT_MS)

    builds = [("built", args.program)] + ([("baseline", args.baseline)] if args.baseline else [])
    runs = {label: [] for label, _ in builds}
    site_ = TimedSite(args.flip)
    bus = SessionBus()
    try:
        with XDisplay() as desktop:
            for _ in range(args.repeat):
                for label, built in builds:
                    runs[label].append(time_scroll(desktop, bus, built, site_, args.photos,
                                                   args.per_scroll))
    finally:
        bus.close()
        site_.close()

    print(f"album: {args.photos} photos, {args.per_scroll} at first and per scroll, "
          f"{args.delay:.2f} s before each batch shows"
          f"{'; the list laid out anew after each batch' if args.flip else ''}")
    print(f"page's own loading bound: {batches} batches x {args.delay:.2f} s = {bound:.2f} s"
          f"{'; each build with its own time limit' if args.own_limit else ''}")
    ratios = {label: report(label, runs[label], bound, allowed) for label, _ in builds}
    built_ratio = ratios["built"]
    return 0 if built_ratio is not None and built_ratio <= allowed else 1


if __name__ == "__main__":
    sys.exit(main())
