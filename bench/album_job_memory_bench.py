#!/usr/bin/python3
"""Measures the peak resident memory of the built program during an album
job over photos of 300 MB served by nginx on loopback (one, or with
--photos 4 as many as stream at once), against its resident memory just
before the click, and prints both and the growth; the target is a growth of
at most 64 MB. With --baseline, a second build is measured the same way in
the same run.

With --album-photos N, the album is a big one instead: a page listing N small
photos at once (100,000 for the target), without thumbnails so that the
engine asks for none, each photo an address of its own on nginx. The
program's peak resident memory over the whole job (the page read and cut, the
record and the list of photos included) is printed with the engine's own
processes beside it; the target is at most 300 MB for the program.

    album_job_memory_bench.py BUILT_PROGRAM [--baseline OTHER_PROGRAM] [--bytes B] [--photos N]
    album_job_memory_bench.py BUILT_PROGRAM [--baseline OTHER_PROGRAM] --album-photos N
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "support"))
from album_person import Program, SessionBus, Site, wait_until  # noqa: E402
from x_display import XDisplay  # noqa: E402

sys.path.insert(0, HERE)
import harness  # noqa: E402

ALBUM = "memory"
NAME = "内存相册"
TARGET_GROWTH_KB = 64 * 1024
BIG_ALBUM = "memory-big"
BIG_NAME = "十万张"
TARGET_RESIDENT_KB = 300 * 1024
# Every photo of the big album is the one file, under an address of its own.
EVERY_PHOTO_THE_FILE = "location /photos/ { rewrite ^ /photo.jpg break; }"



class PhotoHost:
    """nginx (harness.Nginx) serving one file, www/photo.jpg, from a folder of its own."""

    def __init__(self, photo, directives=""):
        self.folder = tempfile.mkdtemp(prefix="vantoro-nginx-")
        os.chmod(self.folder, 0o755)
        os.mkdir(os.path.join(self.folder, "www"))
        with open(os.path.join(self.folder, "www", "photo.jpg"), "wb") as out:
            out.write(photo)
        self.port = harness.free_ports(1)[0]
        self.nginx = harness.Nginx(self.folder, [(["127.0.0.1:%d" % self.port], directives)])
        self.address = f"http://127.0.0.1:{self.port}/photo.jpg"

    def close(self):
        self.nginx.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def RedirectPhotos(site, address):
    """The album page stays on the sample site; its photo is sent to nginx."""
    base = site.server.RequestHandlerClass

    class RedirectHandler(base):
        def send_photo(handler, kind, album_id, file_name):
            if kind == "photos" and album_id == ALBUM:
                return handler.redirect(302, address)
            return super().send_photo(kind, album_id, file_name)

    site.server.RequestHandlerClass = RedirectHandler


def BigAlbumOnNginx(site, nginx):
    """The big album's page lists its photos as addresses on nginx, and
    shows no thumbnails."""
    base = site.server.RequestHandlerClass
    page = f"/album/{BIG_ALBUM}"

    class BigAlbumHandler(base):
        def photo_links(handler, album, number):
            links = super().photo_links(album, number)
            if album.id == BIG_ALBUM:
                links["url"] = f"http://127.0.0.1:{nginx.port}/photos/{number}.jpg"
            return links

        def send_page(handler, title, body, head="", **page_options):
            if page in handler.path:
                body = re.sub(r'<img [^>]*>', "", body)
            super().send_page(title, body, head, **page_options)

    site.server.RequestHandlerClass = BigAlbumHandler


def Children(pid):
    """The processes whose parent is `pid` (the engine's web and network processes)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def OpenForTheClick(desktop, bus, program, site, album, settle):
    """Starts the program on the album's page; (its process id, its resident
    memory in KB), with its peak counted again from that memory."""
    program.start(desktop, bus)
    if not program.open_album(desktop, site, album, settle=settle):
        raise RuntimeError("the browser did not open the album")
    pid = program.process.pid
    before = StatusKb(pid, "VmRSS")
    with open(f"/proc/{pid}/clear_refs", "w") as clear:
        clear.write("5")  # the peak starts again from the memory in use now
    return pid, before


def MeasureBigAlbum(desktop, bus, built, site, photos):
    """(program's resident memory before the click, its peak during the job,
    the engine's processes' peak sum, seconds from click to the folder shown)."""
    program = Program(built)
    try:
        pid, before = OpenForTheClick(desktop, bus, program, site, BIG_ALBUM, settle=5.0)
        engine_peak = 0
        calls = len(bus.shown_items())
        start = time.monotonic()
        program.click_parse(desktop)
        while len(bus.shown_items()) <= calls:
            if time.monotonic() - start > 3600:
                raise RuntimeError("the job did not end within an hour")
            engine = 0
            for child in Children(pid):
                try:
                    engine += StatusKb(child, "VmRSS")
                except (OSError, RuntimeError):
                    pass
            engine_peak = max(engine_peak, engine)
            time.sleep(0.2)
        elapsed = time.monotonic() - start
        peak = StatusKb(pid, "VmHWM")
        folder = program.album_folder(BIG_NAME, str(photos))
        saved = sum(1 for name in os.listdir(folder) if name.endswith(".jpg"))
        if saved != photos:
            raise RuntimeError(f"{saved} of {photos} photos were saved")
        return before, peak, engine_peak, elapsed
    finally:
        program.remove()


def StatusKb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def MeasurePass(desktop, bus, built, site, expectedBytes, photos):
    program = Program(built)
    try:
        pid, before = OpenForTheClick(desktop, bus, program, site, ALBUM, settle=3.0)
        calls = len(bus.shown_items())
        start = time.monotonic()
        program.click_parse(desktop)
        if not wait_until(lambda: len(bus.shown_items()) > calls, timeout=600, interval=0.05):
            raise RuntimeError("the job did not end")
        elapsed = time.monotonic() - start
        peak = StatusKb(pid, "VmHWM")
        for number in range(1, photos + 1):
            photo = os.path.join(program.album_folder(NAME, str(photos)), f"{number}.jpg")
            if os.path.getsize(photo) != expectedBytes:
                raise RuntimeError(f"photo {number} was not saved whole")
        return before, peak, elapsed
    finally:
        program.remove()


def MeasureEachBuild(args, site, nginx, measure):
    """{label: measure(desktop, bus, build)} for the program and the baseline,
    on one display and bus; closes nginx and the site after."""
    bus = SessionBus()
    builds = [("program", args.program)] + ([("baseline", args.baseline)] if args.baseline else [])
    results = {}
    try:
        with XDisplay() as desktop:
            for label, built in builds:
                results[label] = measure(desktop, bus, built)
    finally:
        bus.close()
        nginx.close()
        site.close()
    return results


def MainBigAlbum(args):
    site = Site({BIG_ALBUM: (BIG_NAME, args.album_photos)}, photos_per_page=0)
    nginx = PhotoHost(site.photo_bytes(BIG_ALBUM, 1), EVERY_PHOTO_THE_FILE)
    BigAlbumOnNginx(site, nginx)
    results = MeasureEachBuild(args, site, nginx, lambda desktop, bus, built: MeasureBigAlbum(
        desktop, bus, built, site, args.album_photos))

    print(f"an album of {args.album_photos} photos listed at once, photos from nginx on loopback")
    for label, (before, peak, engine, elapsed) in results.items():
        verdict = "within" if peak <= TARGET_RESIDENT_KB else "OVER"
        print(f"{label:9}: resident before the click {before / 1024:7.1f} MB, peak during the job "
              f"{peak / 1024:7.1f} MB ({verdict} the 300 MB target); the engine's processes' peak "
              f"{engine / 1024:7.1f} MB; job {elapsed:7.1f} s")
    return 0 if results["program"][1] <= TARGET_RESIDENT_KB else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--baseline", help="another build, measured the same way in this run")
    parser.add_argument("--bytes", type=int, default=300_000_000)
    parser.add_argument("--photos", type=int, default=1, help="photos in the album, each of --bytes")
    parser.add_argument("--album-photos", type=int,
                        help="measure a job over a big album of this many small photos instead")
    args = parser.parse_args()
    if args.album_photos:
        return MainBigAlbum(args)

    site = Site({ALBUM: (NAME, args.photos)}, photos_per_page=0)
    photo = site.photo_bytes(ALBUM, 1)  # the sample photo, padded below
    photo = photo + b"\0" * max(0, args.bytes - len(photo))
    nginx = PhotoHost(photo)
    RedirectPhotos(site, nginx.address)
    results = MeasureEachBuild(args, site, nginx, lambda desktop, bus, built: MeasurePass(
        desktop, bus, built, site, len(photo), args.photos))

    print(f"{args.photos} photo(s) of {len(photo)} bytes each from nginx on loopback")
    for label, (before, peak, elapsed) in results.items():
        growth = peak - before
        verdict = "within" if growth <= TARGET_GROWTH_KB else "OVER"
        print(f"{label:9}: resident before the click {before / 1024:8.1f} MB, peak during the job "
              f"{peak / 1024:8.1f} MB, growth {growth / 1024:8.1f} MB ({verdict} the 64 MB target), "
              f"pass {elapsed:6.2f} s")
    return 0 if results["program"][1] - results["program"][0] <= TARGET_GROWTH_KB else 1


if __name__ == "__main__":
    sys.exit(main())
