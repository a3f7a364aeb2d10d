#!/usr/bin/python3
"""Times a whole album job of the built program over a 1,000-photo album of
50 KB photos from the loopback sample site, beside `wget -i` fetching the
same addresses from the same site in the same run, and prints both and their
ratio. The job is timed from the click on "解析相册" to the file manager's
call at its end; wget from its start to its exit, once with keep-alive and
once with a connection per photo as the job makes. With --baseline, another
build's pass is timed in the same rounds, so that two builds compare on the
same run's figures.

    album_job_bench.py BUILT_PROGRAM [--baseline OTHER] [--photos N] [--bytes B] [--repeat R]
                        [--no-keep-alive]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "support"))
from album_person import Program, SessionBus, Site, wait_until  # noqa: E402
from x_display import XDisplay  # noqa: E402

ALBUM = "bench"
NAME = "基准相册"


def TimeJob(desktop, bus, built, site, photos):
    program = Program(built)
    try:
        program.start(desktop, bus)
        if not program.open_album(desktop, site, ALBUM, settle=2.0):
            raise RuntimeError("the browser did not open the album")
        calls = len(bus.shown_items())
        site.arrived.clear()
        start = time.monotonic()
        program.click_parse(desktop)
        if not wait_until(lambda: len(bus.shown_items()) > calls, timeout=600, interval=0.01):
            raise RuntimeError("the job did not end")
        elapsed = time.monotonic() - start
        folder = program.album_folder(NAME, str(photos))
        saved = len([name for name in os.listdir(folder) if name.endswith(".jpg")])
        if saved != photos:
            raise RuntimeError(f"the job saved {saved} of {photos} photos")
        return elapsed
    finally:
        program.remove()


def TimeWget(urls, keepAlive):
    folder = tempfile.mkdtemp(prefix="vantoro-wget-")
    try:
        listFile = os.path.join(folder, "urls.txt")
        with open(listFile, "w") as out:
            out.write("\n".join(urls) + "\n")
        command = ["wget", "-q", "-i", listFile, "-P", os.path.join(folder, "photos")]
        if not keepAlive:
            command.insert(1, "--no-http-keep-alive")
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        start = time.monotonic()
        subprocess.run(command, check=True, env=env)
        elapsed = time.monotonic() - start
        if len(os.listdir(os.path.join(folder, "photos"))) != len(urls):
            raise RuntimeError("wget did not fetch every photo")
        return elapsed
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--photos", type=int, default=1000)
    parser.add_argument("--bytes", type=int, default=50_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--baseline", help="another build, timed in the same rounds")
    parser.add_argument("--no-keep-alive", action="store_true",
                        help="leave out wget with keep-alive (slow against the Python site)")
    args = parser.parse_args()

    site = Site({ALBUM: (NAME, args.photos)}, photo_bytes=args.bytes, photos_per_page=0)
    bus = SessionBus()
    urls = site.photo_urls(ALBUM)
    jobs, baselineJobs, wgets, wgetsNoKeepAlive = [], [], [], []
    try:
        with XDisplay() as desktop:
            for _ in range(args.repeat):
                if not args.no_keep_alive:
                    wgets.append(TimeWget(urls, keepAlive=True))
                wgetsNoKeepAlive.append(TimeWget(urls, keepAlive=False))
                jobs.append(TimeJob(desktop, bus, args.program, site, args.photos))
                if args.baseline:
                    baselineJobs.append(TimeJob(desktop, bus, args.baseline, site, args.photos))
    finally:
        bus.close()
        site.close()

    jobTime = statistics.median(jobs)
    wgetNoKeepAliveTime = statistics.median(wgetsNoKeepAlive)
    print(f"album: {args.photos} photos of {args.bytes} bytes, median of {args.repeat} runs")
    print(f"album job (click to folder shown): {jobTime:8.3f} s  {args.photos / jobTime:7.1f} photos/s")
    if wgets:
        wgetTime = statistics.median(wgets)
        print(f"wget -i, keep-alive:                {wgetTime:8.3f} s  {args.photos / wgetTime:7.1f} photos/s")
    print(f"wget -i, a connection per photo:    {wgetNoKeepAliveTime:8.3f} s  "
          f"{args.photos / wgetNoKeepAliveTime:7.1f} photos/s")
    if wgets:
        print(f"ratio job / wget keep-alive:       {jobTime / wgetTime:8.2f}")
    print(f"ratio job / wget per connection:   {jobTime / wgetNoKeepAliveTime:8.2f}")
    if baselineJobs:
        baselineTime = statistics.median(baselineJobs)
        print(f"baseline job:                      {baselineTime:8.3f} s  "
              f"{args.photos / baselineTime:7.1f} photos/s")
        print(f"ratio baseline / wget per connection: {baselineTime / wgetNoKeepAliveTime:6.2f}")
        print(f"ratio job / baseline job:         {jobTime / baselineTime:8.2f}")
    print("runs: job " + " ".join(f"{t:.3f}" for t in jobs) + "; baseline " +
          " ".join(f"{t:.3f}" for t in baselineJobs) + "; wget " +
          " ".join(f"{t:.3f}" for t in wgets) + "; wget per connection " +
          " ".join(f"{t:.3f}" for t in wgetsNoKeepAlive))


if __name__ == "__main__":
    main()
