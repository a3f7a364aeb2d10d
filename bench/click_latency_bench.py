#!/usr/bin/python3
"""Times how long the built program takes to answer a click on "解析相册" on its
status line while an album is being saved, driving it from outside as the
person tests do: xdotool clicks, and the status line read over AT-SPI as a
screen reader hears it (every write of the status line is announced as a
change of its accessible name). The latency of one click runs from the
moment xdotool is started to the first status write after it that the job
under way would not have made anyway (its own progress counting up is left
out). Three situations, each with a job under way:

  fetching   an album whose photos answer slowly is downloading; the clicks
             alternate between that album and a second one, so that each
             click's answer differs from the text shown before it;
  cutting    a page listing 50,000 photos at once is downloading, and every
             click makes the program read and cut that whole page again;
  scrolling  "自动滚动到底部" is ticked and a long album is being scrolled; each
             click comes just after the page grew, well before it grows again.

Two controls run with no job under way: Enter in the address box, which
writes the status line from its key handler (the reader's own delay: xdotool,
the X server, the toolkit, the accessibility bus and this script), and a
click on "解析相册" on a small album whose photos are saved already.

With --baseline, another build runs the same rounds in the same run.

    click_latency_bench.py BUILT_PROGRAM [--baseline OTHER] [--clicks N]
                           [--situations control,fetching,cutting,scrolling]
                           [--answer-timeout S] [--huge-photos N]
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "support"))
from album_person import Program, SessionBus, Site, site, wait_for_page  # noqa: E402
from main_form_layout import ADDRESS_BOX, AUTO_SCROLL_CHECK, OPEN_FOLDER_CHECK, PARSE_BUTTON  # noqa: E402
from screen_reader import ScreenReader  # noqa: E402
from x_display import XDisplay  # noqa: E402

TARGET_WORST_MS = 50.0
STATUS_PREFIX = "状态："
SITUATIONS = ("control", "fetching", "cutting", "scrolling")

SLOW_PHOTO_SECONDS = 15.0  # below the program's 30 s stall limit
FETCH_ALBUMS = (("click-fetch-a", "慢照片甲", 200), ("click-fetch-b", "慢照片乙", 200))
SMALL_ALBUM = ("click-small", "小相册", 3)
HUGE_ALBUM = ("click-huge", "五万张")
SCROLL_ALBUM = ("click-scroll", "慢慢滚动")
SCROLL_PER_BATCH = 50
SCROLL_DELAY = 2.0  # seconds before each batch shows: a quiet window for a click
SCROLL_ANSWER_WAIT = 1.5  # seconds: the page grows again soon after
# Seconds after a click on the huge page, in turn, spread over the time it is read and cut.
PROBE_AFTER = (0.03, 0.1, 0.2, 0.3, 0.45)

# A job's end names its album: "“家人”下载完成", or "“家人”相册已是最新,共3张" once saved.
ENDED = re.compile(r"“.*”(下载完成|相册已是最新)")
PROGRESS = (re.compile(r"正在下载(\d+)/(.*);$"), re.compile(r"正在滚动页面,已找到(\d+)/(.*)张;$"))


def progress_of(text):
    """(kind, number, total) of a progress text, None for any other text."""
    for kind, pattern in enumerate(PROGRESS):
        match = pattern.search(text)
        if match:
            return kind, int(match.group(1)), match.group(2)
    return None


class StatusLog:
    """Every write of the program's status line, stamped as it arrives. The
    reader's main loop wakes every few milliseconds, so the stamps are as
    close to the arrival as the bus delivers them."""

    def __init__(self, reader):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.writes = []  # (monotonic seconds, text without the "状态：" prefix)
        self.toggles = []  # (monotonic seconds, checked) of any check box
        reader.pyatspi.Registry.registerEventListener(
            self.on_name_change, "object:property-change:accessible-name")
        reader.pyatspi.Registry.registerEventListener(
            self.on_toggle, "object:state-changed:checked")
        GLib.timeout_add(3, lambda: True)

    def on_name_change(self, event):
        stamp = time.monotonic()
        text = event.any_data
        if isinstance(text, str) and text.startswith(STATUS_PREFIX):
            self.writes.append((stamp, text[len(STATUS_PREFIX):]))

    def on_toggle(self, event):
        self.toggles.append((time.monotonic(), bool(event.detail1)))

    def toggle_after(self, start):
        """(seconds after start, "ticked"/"unticked") of the first toggle after start."""
        stamp, checked = next(((t, c) for t, c in self.toggles if t > start), (None, None))
        return None if stamp is None else (stamp - start, "ticked" if checked else "unticked")

    def pump(self, seconds, condition=lambda: False):
        """Lets the reader take in events for `seconds` or until the condition holds."""
        deadline = time.monotonic() + seconds
        while not condition() and time.monotonic() < deadline:
            self.context.iteration(True)
        return condition()

    def last_text(self):
        return self.writes[-1][1] if self.writes else ""

    def answer_after(self, start):
        """The first write after `start` that is not the job's own progress
        counting up; (seconds after start, text) or None."""
        last_progress = None
        for stamp, text in self.writes:
            progress = progress_of(text)
            if stamp > start:
                counted_up = (progress and last_progress and progress[0] == last_progress[0]
                              and progress[2] == last_progress[2] and progress[1] > last_progress[1])
                if not counted_up:
                    return stamp - start, text
            if progress:
                last_progress = progress
        return None


class Clicker:
    """Times one action at a time against the status log."""

    def __init__(self, desktop, log, timeout):
        self.desktop = desktop
        self.log = log
        self.timeout = timeout
        self.last_start = 0.0  # when the last timed action began

    def time_action(self, command, answer_after=None, timeout=None):
        """Starts xdotool with `command` and returns (latency in ms or None
        when no answer came within the timeout, the answer's text); the
        answer is the first status write unless `answer_after` says otherwise."""
        answer_after = answer_after or self.log.answer_after
        start = self.last_start = time.monotonic()
        action = subprocess.Popen(["xdotool", *command], env=self.desktop.env)
        answered = self.log.pump(timeout or self.timeout, lambda: answer_after(start) is not None)
        action.wait(10)
        if not answered:
            return None, f"(none; the status line showed {self.log.last_text()})"
        seconds, text = answer_after(start)
        return seconds * 1000.0, text

    def point_at(self, window, point):
        self.desktop.xdotool("mousemove", "--window", window, *map(str, point))
        self.log.pump(0.05)

    def click_parse(self, window, timeout=None):
        self.point_at(window, PARSE_BUTTON)
        return self.time_action(["click", "1"], timeout=timeout)


def quiet_about_dropped_connections(server):
    """Leaves out the traceback of a connection that the program dropped when
    it was stopped; any other error in a handler is still printed."""
    report = server.handle_error

    def handle_error(request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            report(request, client_address)
    server.handle_error = handle_error


class BenchSite(Site):
    """The sample site with the bench's albums: two whose photos answer
    slowly, a small one, a huge one listed at once without thumbnails (so
    that the engine does not ask for 50,000 images while it is measured),
    and a long growing one with a quiet window between its batches."""

    def __init__(self, huge_photos, scroll_photos):
        albums = [site.Album(i, n, str(c), c, "") for i, n, c in (*FETCH_ALBUMS, SMALL_ALBUM)]
        albums.append(site.Album(HUGE_ALBUM[0], HUGE_ALBUM[1], str(huge_photos), huge_photos, ""))
        albums.append(site.Album(SCROLL_ALBUM[0], SCROLL_ALBUM[1], str(scroll_photos), scroll_photos,
                                 "", lazy=True, load_delay=(SCROLL_DELAY, SCROLL_DELAY),
                                 per_page=SCROLL_PER_BATCH))
        for album in albums:
            if album.id not in site.ALBUMS_BY_ID:
                site.ALBUMS.append(album)
                site.ALBUMS_BY_ID[album.id] = album
        super().__init__()
        slow = {album_id for album_id, _, _ in FETCH_ALBUMS} | {HUGE_ALBUM[0]}
        self.photos_sent = []  # when each photo's answer left
        photos_sent = self.photos_sent
        huge = f"/{site.MEMBER}/album/{HUGE_ALBUM[0]}"

        class BenchHandler(self.server.RequestHandlerClass):
            def send_photo(handler, kind, album_id, file_name):
                if kind == "photos" and album_id in slow:
                    time.sleep(SLOW_PHOTO_SECONDS)
                super().send_photo(kind, album_id, file_name)
                if kind == "photos":
                    photos_sent.append(time.monotonic())

            def send_page(handler, title, body, head="", **page_options):
                if handler.path.startswith(huge):
                    body = re.sub(r'<img [^>]*>', "", body)
                super().send_page(title, body, head, **page_options)

        self.server.RequestHandlerClass = BenchHandler
        quiet_about_dropped_connections(self.server)

    def photo_sent_between(self, start, end):
        return any(start <= sent <= end for sent in list(self.photos_sent))


class Round:
    """One build through the chosen situations on the shared display, bus and reader."""

    def __init__(self, desktop, bus, reader, log, site_, clicks, timeout):
        self.desktop = desktop
        self.reader = reader
        self.bus = bus
        self.log = log
        self.site = site_
        self.clicks = clicks
        self.clicker = Clicker(desktop, log, timeout)
        self.notes = {}  # situation -> how it ended short

    def start(self, built):
        program = Program(built)
        program.start(self.desktop, self.bus, accessible=True)
        if self.reader.application() is None:
            program.remove()
            raise RuntimeError("the program did not join the accessibility bus")
        return program

    def open(self, program, album_id, settle=0.6):
        program.open_address(self.desktop, self.site.album_page(album_id))
        self.log.pump(0.0)
        if not wait_for_page(self.site, album_id, settle=0):
            raise RuntimeError(f"the browser did not open {album_id}")
        self.log.pump(settle)

    def samples(self, take_one, name=None):
        """Runs take_one() for each click: (latency ms or None, text). With a
        situation's name, a click answered after a photo arrived is taken
        again: the job then writes its progress whatever the click did."""
        samples, retaken = [], 0
        while len(samples) < self.clicks:
            sample = take_one()
            start = self.clicker.last_start
            end = start + (sample[0] or 0) / 1000.0
            if (name and sample[0] is not None and retaken < self.clicks
                    and self.site.photo_sent_between(start, end)):
                retaken += 1
                continue
            samples.append(sample)
        if retaken:
            self.notes[name] = f"{retaken} clicks taken again: a photo arrived meanwhile"
        return samples

    def control_key(self, program):
        self.open(program, SMALL_ALBUM[0])
        self.desktop.click(program.window, ADDRESS_BOX)
        self.log.pump(0.2)

        def take_one():
            sample = self.clicker.time_action(["key", "Return"])
            self.log.pump(0.3)
            return sample
        return self.samples(take_one)

    def control_click(self, program):
        self.open(program, SMALL_ALBUM[0])
        self.clicker.click_parse(program.window)
        self.log.pump(10, lambda: ENDED.match(self.log.last_text()))

        def take_one():
            sample = self.clicker.click_parse(program.window)
            self.log.pump(10, lambda: ENDED.match(self.log.last_text()))
            self.log.pump(0.1)
            return sample
        return self.samples(take_one)

    def fetching(self, program):
        first, second = FETCH_ALBUMS[0][0], FETCH_ALBUMS[1][0]
        self.open(program, first)
        self.clicker.click_parse(program.window)
        self.log.pump(5, lambda: self.site.requested(f"/photos/{first}/"))
        shown = [first]

        def take_one():
            shown[0] = second if shown[0] == first else first
            self.open(program, shown[0], settle=0.3)
            sample = self.clicker.click_parse(program.window)
            self.log.pump(0.2)
            return sample
        return self.samples(take_one, "fetching")

    def cutting(self, program):
        album_id = HUGE_ALBUM[0]
        self.open(program, album_id, settle=0)
        # The engine lays the long page out for a while after asking for it.
        self.log.pump(3)
        self.clicker.click_parse(program.window)
        if not self.log.pump(120, lambda: self.site.requested(f"/photos/{album_id}/")):
            raise RuntimeError("the huge album's job did not begin")
        probes = []

        def take_one():
            # The check box's toggle is announced from its own handler: how
            # soon it comes while the page is read and cut again tells
            # whether anything holds the main loop meanwhile. The tick goes
            # back before the next click.
            # xdotool sleeps about 100 ms after a click before it exits: the
            # reader goes on taking in events meanwhile, so that the stamps
            # are the events' arrival and not xdotool's exit.
            start = time.monotonic()
            click = subprocess.Popen(["xdotool", "click", "1"], env=self.desktop.env)
            self.log.pump(start + PROBE_AFTER[len(probes) % len(PROBE_AFTER)] - time.monotonic())
            probes.append(self.clicker.time_action(
                ["mousemove", "--window", program.window, *map(str, OPEN_FOLDER_CHECK), "click", "1"],
                self.log.toggle_after))
            click.wait(10)
            self.log.pump(self.clicker.timeout, lambda: self.log.answer_after(start) is not None)
            answer = self.log.answer_after(start)
            toggled = len(self.log.toggles)
            self.desktop.click(program.window, OPEN_FOLDER_CHECK)
            self.log.pump(10, lambda: len(self.log.toggles) > toggled)
            self.clicker.point_at(program.window, PARSE_BUTTON)
            self.log.pump(0.2)
            self.clicker.last_start = start
            if not answer:
                return None, f"(none; the status line showed {self.log.last_text()})"
            return answer[0] * 1000.0, answer[1]
        self.clicker.point_at(program.window, PARSE_BUTTON)
        samples = self.samples(take_one, "cutting")
        self.probes = probes
        return samples

    def scrolling(self, program):
        album_id = SCROLL_ALBUM[0]
        self.desktop.click(program.window, AUTO_SCROLL_CHECK)
        self.open(program, album_id)
        self.clicker.click_parse(program.window)
        grown = [SCROLL_PER_BATCH - 1]  # the count of photos last shown as found

        def growth():
            progress = progress_of(self.log.last_text())
            return progress and progress[0] == 1 and progress[1] > grown[0] and progress

        samples = []
        while len(samples) < self.clicks:
            progress = self.log.pump(3 * SCROLL_DELAY, growth)
            if progress:
                grown[0] = progress[1]
            elif message_box_shown(self.desktop):
                self.notes["scrolling"] = (f"scrolling ended with a message box after "
                                           f"{len(samples)} clicks, {grown[0]} photos found")
                break
            self.log.pump(0.15)
            # The page grows again after its delay; an answer later than that
            # is not worth waiting for.
            samples.append(self.clicker.click_parse(program.window, timeout=SCROLL_ANSWER_WAIT))
        return samples

    def run(self, built, situations):
        results = {}
        plan = []
        if "control" in situations:
            plan += [("control: Enter in the address box (reader's own delay)", self.control_key),
                     ("control: click, no job under way", self.control_click)]
        plan += [(name, getattr(self, name)) for name in SITUATIONS[1:] if name in situations]
        for name, situation in plan:
            program = self.start(built)
            try:
                results[name] = situation(program)
                if name == "cutting":
                    results["probe: a check box ticked while the huge page is read and cut"] = \
                        self.probes
            finally:
                program.remove()
        return results


def message_box_shown(desktop):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^信息$"],
                           env=desktop.env, capture_output=True, text=True)
    return found.returncode == 0 and bool(found.stdout.split())


def summary(samples, timeout):
    if not samples:
        return "no clicks made", None
    answered = [ms for ms, _ in samples if ms is not None]
    missed = len(samples) - len(answered)
    if not answered:
        return f"no answer within {timeout:.1f} s to any of {len(samples)} clicks", None
    worst = max(answered) if not missed else None
    worst_text = f"{max(answered):8.1f}" if not missed else f">{timeout * 1000:7.0f}"
    line = (f"median {statistics.median(answered):8.1f} ms  worst {worst_text} ms  "
            f"({len(samples)} clicks{f', {missed} unanswered' if missed else ''})")
    return line, worst


def answer_texts(samples):
    counts = {}
    for _, text in samples:
        text = "(no answer)" if text.startswith("(none") else text
        counts[text] = counts.get(text, 0) + 1
    ranked = sorted(counts.items(), key=lambda item: -item[1])
    return "; ".join(f"{text} x{count}" for text, count in ranked[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--baseline", help="another build, measured in the same run")
    parser.add_argument("--clicks", type=int, default=50)
    parser.add_argument("--situations", default=",".join(SITUATIONS))
    parser.add_argument("--answer-timeout", type=float, default=5.0, help="seconds per click")
    parser.add_argument("--huge-photos", type=int, default=50_000)
    parser.add_argument("--scroll-photos", type=int, default=4000)
    parser.add_argument("--json", help="write every sample to this file")
    args = parser.parse_args()
    situations = [name.strip() for name in args.situations.split(",") if name.strip()]
    unknown = set(situations) - set(SITUATIONS)
    if unknown:
        parser.error(f"unknown situations: {', '.join(sorted(unknown))}")

    builds = [("built", args.program)] + ([("baseline", args.baseline)] if args.baseline else [])
    site_ = BenchSite(args.huge_photos, args.scroll_photos)
    bus = SessionBus()
    results, notes = {}, {}
    try:
        with XDisplay() as desktop, ScreenReader(desktop, bus) as reader:
            log = StatusLog(reader)
            for label, built in builds:
                round_ = Round(desktop, bus, reader, log, site_, args.clicks, args.answer_timeout)
                results[label] = round_.run(built, situations)
                notes[label] = round_.notes
    finally:
        bus.close()
        site_.close()

    print(f"click-to-status latency, {args.clicks} clicks per situation; target: worst <= "
          f"{TARGET_WORST_MS:.0f} ms while a job runs")
    within = True
    for name in results[builds[0][0]]:
        print(name)
        for label, _ in builds:
            wait = SCROLL_ANSWER_WAIT if name == "scrolling" else args.answer_timeout
            line, worst = summary(results[label][name], wait)
            print(f"  {label:8} {line}")
            print(f"  {'':8} answers: {answer_texts(results[label][name])}")
            if name in notes[label]:
                print(f"  {'':8} {notes[label][name]}")
            if label == "built" and name in SITUATIONS:
                within = (within and worst is not None and worst <= TARGET_WORST_MS
                          and name not in notes[label])
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(results, out, ensure_ascii=False, indent=1)
    print(f"built, worst while a job runs: {'within' if within else 'OVER'} {TARGET_WORST_MS:.0f} ms")
    return 0 if within else 1


if __name__ == "__main__":
    sys.exit(main())
