#!/usr/bin/python3
"""Self-check of the sample album site: its pages carry what the album job
looks for once the browser has re-serialised them, and its photos and faults
behave as the other tests expect."""

import html.parser
import http.client
import json
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

SERVER = pathlib.Path(__file__).resolve().parent / "server.py"
LIST_START = "<DIV id=photo-list>"
LIST_END = "</A></SPAN></DIV></DIV></DIV>"


def start_site(*options):
    """Starts the site on a free port; returns the process and its root address."""
    process = subprocess.Popen([sys.executable, str(SERVER), "--port", "0", *options],
                               stdout=subprocess.PIPE, text=True)
    root = process.stdout.readline().strip()
    if not root:
        process.wait()
        raise RuntimeError(f"the site did not start (exit code {process.returncode})")
    return process, root


def get(root, path, cookie=None, method="GET", body=None):
    """One request on a fresh connection; returns (response, body bytes)."""
    address = urllib.parse.urlsplit(urllib.parse.urljoin(root, path))
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=10)
    headers = {"Cookie": cookie} if cookie else {}
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    target = address.path + ("?" + address.query if address.query else "")
    try:
        connection.request(method, target, body=body, headers=headers)
        response = connection.getresponse()
        return response, response.read()
    finally:
        connection.close()


def legacy_value(value):
    if value and re.fullmatch(r"[A-Za-z0-9_.\-]+", value):
        return value
    return '"' + value.replace("&", "&amp;").replace('"', "&quot;") + '"'


class LegacyBody(html.parser.HTMLParser):
    """The body's content as the browser view hands it over: upper-case tags,
    simple attribute values unquoted, text escaped, script content raw."""

    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "wbr"}

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.parts, self.in_body = [], False
        self.feed(page)
        self.close()
        self.text = "".join(self.parts)

    def handle_starttag(self, tag, attrs):
        if tag == "body":
            self.in_body = True
        elif self.in_body:
            self.parts.append("<" + tag.upper() + "".join(
                f" {name}={legacy_value(value or '')}" for name, value in attrs) + ">")

    def handle_endtag(self, tag):
        if tag == "body":
            self.in_body = False
        elif self.in_body and tag not in self.VOID:
            self.parts.append(f"</{tag.upper()}>")

    def handle_data(self, data):
        if not self.in_body:
            return
        if self.cdata_elem is None:
            data = (data.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                    .replace("\u00a0", "&nbsp;"))
        self.parts.append(data)


def between(text, left, right):
    start = text.find(left)
    if start < 0:
        return ""
    start += len(left)
    end = text.find(right, start)
    return text[start:end] if end >= 0 else ""


def read_album(page):
    """(name, count text, photo addresses) cut out of a page with the album job's markers."""
    body = LegacyBody(page).text
    section = between(body, LIST_START, LIST_END)
    addresses = [a.strip(" ") for a in re.findall(r'"url":"(.*?)","', section, re.IGNORECASE | re.DOTALL)]
    return between(body, "id=album-name>", "</SPAN>"), between(body, "id=album-count>", "</SPAN>"), addresses


def count_of(count_text):
    """The count as the album job reads it: full-width to half-width, then atoi."""
    half = "".join(chr(ord(c) - 0xFEE0) if 0xFF01 <= ord(c) <= 0xFF5E else " " if c == "\u3000" else c
                   for c in count_text)
    match = re.match(r"\s*([+-]?\d+)", half)
    return int(match.group(1)) if match else 0


def decodes_as_jpeg(data):
    loader = GdkPixbuf.PixbufLoader.new_with_type("jpeg")
    loader.write(data)
    loader.close()
    return loader.get_pixbuf().get_width() == 64


class SiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.log_dir = tempfile.TemporaryDirectory()
        cls.log_path = pathlib.Path(cls.log_dir.name) / "requests.log"
        cls.process, cls.root = start_site("--log", str(cls.log_path))
        response, data = get(cls.root, "/api/albums.json")
        cls.manifest = json.loads(data)
        cookie = cls.manifest["sessionCookie"]
        cls.cookie = f"{cookie['name']}={cookie['value']}"

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait()
        cls.process.stdout.close()
        cls.log_dir.cleanup()

    def photos(self):
        return [(album, photo) for album in self.manifest["albums"] for photo in album["photos"]]

    def test_prints_a_loopback_address_and_links_every_album_from_the_profile(self):
        self.assertRegex(self.root, r"^http://127\.0\.0\.1:\d+/$")
        response, _ = get(self.root, "/")
        self.assertEqual((response.status, response.getheader("Location")), (302, "/10001/profile"))
        response, page = get(self.root, "/10001/profile")
        links = re.findall(r'href="(/10001/album/[^"]+)"', page.decode())
        self.assertEqual([urllib.parse.urljoin(self.root, link) for link in links],
                         [album["page"] for album in self.manifest["albums"]])

    def test_album_pages_give_name_count_and_addresses_through_the_markers(self):
        expect_no_list = {"a10", "a11"}  # no list section; the second one only without the cookie
        expect_short = {"a16"}  # states more photos than it ever lists
        for album in self.manifest["albums"]:
            for cookie in (None, self.cookie):
                with self.subTest(album=album["id"], signed_in=bool(cookie)):
                    _, data = get(self.root, album["page"] + "?per-page=0", cookie)
                    page = data.decode()
                    self.assertIn(f'<span id="album-count">{album["countText"]}</span>', page)
                    name, count_text, addresses = read_album(page)
                    self.assertEqual((name, count_text), (album["name"], album["countText"]))
                    listed = album["hasList"] and (cookie is not None or not album["needsLogin"])
                    self.assertEqual(listed, '<div id="photo-list">' in page)
                    expected = [photo["url"] for photo in album["photos"]] if listed else []
                    self.assertEqual(addresses, expected)
                    if album["id"] not in expect_no_list | expect_short:
                        self.assertEqual(count_of(count_text), len(addresses))

    def test_counts_and_names_take_their_awkward_forms(self):
        stated = {album["countText"]: count_of(album["countText"]) for album in self.manifest["albums"]}
        self.assertEqual((stated["007"], stated[" 12"], stated["２０"], stated["0"]), (7, 12, 20, 0))
        names = [album["name"] for album in self.manifest["albums"]]
        self.assertIn("..", names)
        self.assertTrue(any("/" in n and ":" in n for n in names))
        self.assertTrue(any(b"\x81\\" in n.encode("gbk") for n in names))

    def test_scrolling_album_lists_its_first_photos_and_keeps_the_rest_for_later(self):
        album = next(a for a in self.manifest["albums"] if a["id"] == "a1")
        per_page = self.manifest["photosPerPage"]
        _, data = get(self.root, album["page"])
        page = data.decode()
        _, count_text, addresses = read_album(page)
        all_addresses = [photo["url"] for photo in album["photos"]]
        self.assertEqual(addresses, all_addresses[:per_page])
        self.assertNotEqual(count_of(count_text), len(addresses))
        pending = json.loads(between(page, "const pendingPhotos = ", ";\n").replace("<\\/", "</"))
        self.assertEqual([photo["url"] for photo in pending], all_addresses[per_page:])

    def test_growing_albums_load_by_scroll_events_or_by_an_observer_each_after_its_delay(self):
        def constant(page, name):
            return json.loads(between(page, f"const {name} = ", ";"))

        def albums(**wanted):
            return [a for a in self.manifest["albums"] if all(a[k] == v for k, v in wanted.items())]

        cases = [  # album, listed at first, delay range, loads on scroll events
            ("a14", 8, [0, 0], False),
            ("a15", 8, [1.0, 2.0], True),
            ("a16", 8, [0, 0], True),
            ("a17", 50, [0.5, 0.5], True),
        ]
        for album_id, first, delay, on_scroll in cases:
            with self.subTest(album=album_id):
                album = next(a for a in self.manifest["albums"] if a["id"] == album_id)
                page = get(self.root, album["page"])[1].decode()
                _, count_text, addresses = read_album(page)
                self.assertEqual(addresses, [photo["url"] for photo in album["photos"]][:first])
                self.assertEqual(constant(page, "[leastDelay, mostDelay]"), delay)
                self.assertEqual(constant(page, "photosPerPage"), first)
                self.assertEqual('addEventListener("scroll"' in page, on_scroll)
                self.assertEqual("new IntersectionObserver" in page, not on_scroll)
        self.assertEqual([a["id"] for a in albums(observer=True)], ["a14"])
        short = next(a for a in self.manifest["albums"] if a["id"] == "a16")
        self.assertLess(len(short["photos"]), count_of(short["countText"]))
        big = next(a for a in self.manifest["albums"] if a["id"] == "a17")
        self.assertEqual((len(big["photos"]), big["perPage"]), (1000, 50))

    def sample_photos(self):
        """Of each album, the photos on the first base images, one from the
        middle and the last: every base image, every album and both ends of
        the long ones, without decoding all of the site's photos."""
        sample = []
        for album in self.manifest["albums"]:
            photos = album["photos"]
            picked = set(range(min(4, len(photos)))) | {len(photos) // 2, len(photos) - 1}
            sample += [(album, photos[i]) for i in sorted(picked) if 0 <= i < len(photos)]
        return sample

    def test_photos_are_distinct_reproducible_jpegs(self):
        seen = set()
        for album, photo in self.sample_photos():
            if photo["fault"]:
                continue
            with self.subTest(photo=photo["url"]):
                response, data = get(self.root, photo["url"], self.cookie)
                self.assertEqual((response.status, response.getheader("Content-Type")), (200, "image/jpeg"))
                self.assertEqual((data[:2], data[-2:]), (b"\xff\xd8", b"\xff\xd9"))
                self.assertTrue(decodes_as_jpeg(data))
                self.assertNotIn(data, seen)
                seen.add(data)
                self.assertEqual(get(self.root, photo["url"], self.cookie)[1], data)

    def test_big_photos_are_padded_with_comment_segments_and_stay_valid(self):
        process, root = start_site("--photo-bytes", "200000")
        try:
            for path in ("/photos/a2/1.jpg", "/photos/a2/2.jpg"):
                with self.subTest(path=path):
                    _, data = get(root, path)
                    self.assertEqual(len(data), 200000)
                    self.assertTrue(decodes_as_jpeg(data))
            self.assertNotEqual(get(root, "/photos/a2/1.jpg")[1], get(root, "/photos/a2/2.jpg")[1])
        finally:
            process.terminate()
            process.wait()
            process.stdout.close()

    def test_faulty_photos_fail_the_way_the_manifest_says(self):
        faults = {photo["fault"]: photo["url"] for _, photo in self.photos() if photo["fault"]}
        self.assertEqual(set(faults), {"404", "500", "reset", "short"})
        for status in ("404", "500"):
            with self.subTest(fault=status):
                self.assertEqual(get(self.root, faults[status])[0].status, int(status))
        with self.subTest(fault="reset"):
            self.assertRaises(ConnectionResetError, get, self.root, faults["reset"])
        with self.subTest(fault="short"):
            with self.assertRaises(http.client.IncompleteRead) as cut:
                get(self.root, faults["short"])
            self.assertGreater(len(cut.exception.partial), 0)

    def test_private_album_opens_only_with_the_sign_in_cookie(self):
        album = next(a for a in self.manifest["albums"] if a["needsLogin"])
        photo = album["photos"][0]["url"]
        self.assertEqual(get(self.root, photo)[0].status, 403)
        response, _ = get(self.root, "/login", method="POST", body="back=" + urllib.parse.quote(album["page"]))
        self.assertEqual(response.status, 303)
        self.assertEqual(response.getheader("Location"), "/10001/profile")  # only site paths are followed
        cookie = response.getheader("Set-Cookie")
        self.assertIn("HttpOnly", cookie)
        self.assertEqual(get(self.root, photo, cookie.split(";")[0])[0].status, 200)

    def test_request_log_names_each_request_before_it_is_answered(self):
        get(self.root, "/photos/a3/5.jpg")
        get(self.root, "/photos/a3/99.jpg")
        lines = self.log_path.read_text().splitlines()
        self.assertIn("GET /photos/a3/5.jpg 200", lines)
        self.assertIn("GET /photos/a3/99.jpg 404", lines)


if __name__ == "__main__":
    unittest.main()
