#!/usr/bin/python3
"""Times one 保存全部相册 run over a member with 20 albums of 50 photos on
the loopback sample site, beside the same 20 albums saved one job at a time
by hand (address, Enter, 解析相册) in the same run, and prints the run's time
against the sum of the single jobs plus the run's pauses between pages.

    member_run_bench.py BUILT_PROGRAM [--albums N] [--photos P] [--pause-ms MS] [--repeat R]

Target: the run within 1.2× of the single jobs' sum plus its pauses.
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "support"))
from album_person import Program, SessionBus, Site, open_address, site, wait_until  # noqa: E402
from main_form_layout import SAVE_ALL_BUTTON  # noqa: E402
from x_display import XDisplay  # noqa: E402


def photos_saved(program, name, photos):
    folder = program.album_folder(name, str(photos))
    if not os.path.isdir(folder):
        return 0
    return len([n for n in os.listdir(folder) if n.endswith(".jpg") and not n.startswith(".")])


def time_single_jobs(desktop, bus, built, sample, albums, photos):
    """The sum of each album's job, click to its last photo on disk."""
    program = Program(built)
    total = 0.0
    try:
        window = program.start(desktop, bus)
        for album in albums:
            sample.arrived.clear()
            open_address(desktop, window, sample.root + f"{site.COLLECTOR}/album/{album.id}")
            if not wait_until(lambda: sample.requested(f"/album/{album.id}"), timeout=30):
                raise RuntimeError("the browser did not open the album")
            time.sleep(1.0)
            start = time.monotonic()
            program.click_parse(desktop)
            if not wait_until(lambda: photos_saved(program, album.name, photos) == photos,
                              timeout=300, interval=0.01):
                raise RuntimeError(f"album {album.id} was not saved")
            total += time.monotonic() - start
        return total
    finally:
        program.remove()


def time_member_run(desktop, bus, built, sample, albums, photos, pause_ms):
    """One run over every album, click on 保存全部相册 to the last photo on disk."""
    program = Program(built)
    try:
        desktop.env["VANTORO_MEMBER_PAUSE_MS"] = str(pause_ms)
        window = program.start(desktop, bus)
        open_address(desktop, window, sample.root + f"{site.COLLECTOR}/albums")
        if not wait_until(lambda: sample.requested(f"/{site.COLLECTOR}/albums"), timeout=30):
            raise RuntimeError("the browser did not open the album list")
        time.sleep(1.5)
        start = time.monotonic()
        desktop.click(window, SAVE_ALL_BUTTON)
        chooser = desktop.find_window("^保存全部相册$", timeout=30)
        desktop.xdotool("windowfocus", "--sync", chooser)
        desktop.xdotool("key", "Return")
        if not wait_until(lambda: all(photos_saved(program, a.name, photos) == photos for a in albums),
                          timeout=1200, interval=0.05):
            raise RuntimeError("the run did not save every album")
        return time.monotonic() - start
    finally:
        desktop.env.pop("VANTORO_MEMBER_PAUSE_MS", None)
        program.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--albums", type=int, default=20)
    parser.add_argument("--photos", type=int, default=50)
    parser.add_argument("--pause-ms", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()

    # The collector's list becomes the bench's albums, all listed at once.
    albums = [site.Album(f"m{n}", f"成员相册{n}", str(args.photos), args.photos, "",
                         member=site.COLLECTOR) for n in range(1, args.albums + 1)]
    site.COLLECTOR_ALBUMS[:] = albums
    site.ALBUMS_BY_ID.update({album.id: album for album in albums})
    site.ALBUMS_PER_LIST_PAGE = args.albums
    sample = Site(photos_per_page=0, photo_bytes=50_000)
    bus = SessionBus()
    singles, runs = [], []
    try:
        with XDisplay() as desktop:
            for _ in range(args.repeat):
                singles.append(time_single_jobs(desktop, bus, args.program, sample, albums,
                                                args.photos))
                runs.append(time_member_run(desktop, bus, args.program, sample, albums, args.photos,
                                            args.pause_ms))
    finally:
        bus.close()
        sample.close()

    single = statistics.median(singles)
    run = statistics.median(runs)
    pauses = (args.albums - 1) * args.pause_ms / 1000
    bound = single + pauses
    print(f"{args.albums} albums of {args.photos} photos, median of {args.repeat}")
    print(f"single jobs, summed:          {single:8.2f} s")
    print(f"pauses between pages:         {pauses:8.2f} s")
    print(f"保存全部相册 run:             {run:8.2f} s")
    print(f"ratio run / (singles + pauses): {run / bound:6.2f}  (target <= 1.20)")
    print("runs: single " + " ".join(f"{t:.2f}" for t in singles) + "; member run " +
          " ".join(f"{t:.2f}" for t in runs))


if __name__ == "__main__":
    main()
