#!/usr/bin/python3
"""A small Yoomap-like album site on 127.0.0.1, for trying Vantoro and for its tests.

One member's profile links a set of albums. Album pages are ordinary modern
HTML carrying the album name, the stated count and the photo list; some list
only their first photos and append the rest as the visitor scrolls down. The
photos are tiny JPEGs made distinct by a comment segment; a few fail on
purpose. On start the server prints its address, then serves until killed.
"""

import argparse
import html
import http.cookies
import http.server
import json
import pathlib
import socket
import struct
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

MEMBER = "10001"
# A second member whose album list grows as the visitor scrolls, for saving
# every album of one member.
COLLECTOR = "10002"
SESSION_COOKIE = "session"
SESSION_VALUE = "signed-in-10001"

HERE = pathlib.Path(__file__).resolve().parent
BASE_JPEGS = [(HERE / "jpeg" / f"{colour}.jpg").read_bytes()
              for colour in ("tomato", "seagreen", "steelblue", "goldenrod")]
MAX_SEGMENT_PAYLOAD = 65533  # a JPEG segment length counts its own two bytes


@dataclass
class Album:
    id: str
    name: str
    count_text: str  # as the page states it
    photo_count: int  # how many photos the album really has
    about: str
    lazy: bool = False  # lists its first photos, appends the rest on scrolling
    observer: bool = False  # appends when the end of the list comes into view, not on scroll events
    load_delay: tuple = ()  # (least, most) seconds before each appended batch shows; () at once
    per_page: int = 0  # photos per batch when lazy; 0 takes the server's --photos-per-page
    has_list: bool = True
    needs_login: bool = False
    faults: dict = field(default_factory=dict)  # photo number -> "404" | "500" | "reset" | "short"
    member: str = MEMBER


ALBUMS = [
    Album("a1", "旅行", "20", 20, "先列出前几张，向下滚动到底部加载其余照片", lazy=True),
    Album("a2", "家人", "3", 3, "小相册，一次列出全部照片"),
    Album("a3", "猫咪", "007", 7, "数量写作 007"),
    Album("a4", "风景", " 12", 12, "数量前有一个空格；滚动加载", lazy=True),
    Album("a5", "花园", "２０", 20, "数量是全角数字；滚动加载", lazy=True),
    Album("a6", "上海/北京: 2023", "4", 4, "名字里有斜杠和冒号"),
    Album("a7", "..", "2", 2, "名字是两个点"),
    Album("a8", "乗车记", "3", 3, "“乗”的 GBK 第二个字节是反斜杠"),
    Album("a9", "空相册", "0", 0, "零张照片"),
    Album("a10", "没有列表", "5", 5, "有名字和数量，但没有照片列表", has_list=False),
    Album("a11", "私密相册", "4", 4, "登录后才能看到照片", needs_login=True),
    Album("a12", "坏照片", "6", 6, "第 2 张 404，第 3 张 500，第 4 张中途断开，第 5 张少发字节",
          faults={2: "404", 3: "500", 4: "reset", 5: "short"}),
    Album("a13", "大相册", "100", 100, "一百张照片"),
    Album("a14", "观察者", "300", 300, "三百张；列表末尾进入视野时加载（IntersectionObserver）",
          lazy=True, observer=True),
    Album("a15", "慢慢加载", "40", 40, "滚动到底部后过 1–2 秒才加载更多", lazy=True, load_delay=(1.0, 2.0)),
    Album("a16", "缺照片", "30", 24, "说是 30 张，滚动到底也只有 24 张", lazy=True),
    Album("a17", "千张照片", "1000", 1000, "一千张；每次滚动到底部，过 0.5 秒加载 50 张",
          lazy=True, load_delay=(0.5, 0.5), per_page=50),
]
# The collector's albums, in the order the album list shows them.
COLLECTOR_ALBUMS = [
    Album("b1", "春天", "5", 5, "", member=COLLECTOR),
    Album("b2", "夏天", "6", 6, "", member=COLLECTOR),
    Album("b3", "秋天", "4", 4, "", member=COLLECTOR),
    Album("b4", "冬天", "24", 24, "滚动加载", lazy=True, member=COLLECTOR),
    Album("b5", "少了几张", "10", 8, "说是 10 张，只列出 8 张", member=COLLECTOR),
    Album("b6", "只给朋友看", "3", 3, "登录后才能看到照片", needs_login=True, member=COLLECTOR),
    Album("b7", "旧照片", "4", 4, "", member=COLLECTOR),
]
ALBUMS_BY_ID = {album.id: album for album in ALBUMS + COLLECTOR_ALBUMS}
ALBUMS_PER_LIST_PAGE = 3  # the collector's list shows 3 albums at first and 3 more per scroll


def photo_bytes(album_id, number, minimum_size=0):
    """The photo's JPEG: a base image with a comment naming album and photo,
    padded with further comments to at least minimum_size bytes."""
    base = BASE_JPEGS[(number - 1) % len(BASE_JPEGS)]
    payloads = [f"Vantoro sample site, album {album_id}, photo {number}".encode()]
    size = len(base) + 4 + len(payloads[0])
    while size < minimum_size:
        payload = min(MAX_SEGMENT_PAYLOAD, max(1, minimum_size - size - 4))
        payloads.append(b"." * payload)
        size += 4 + payload
    segments = b"".join(b"\xff\xfe" + struct.pack(">H", len(p) + 2) + p for p in payloads)
    # JFIF wants its APP0 segment right after SOI, so comments go after it.
    insert_at = 2
    if base[2:4] == b"\xff\xe0":
        insert_at = 4 + struct.unpack(">H", base[4:6])[0]
    return base[:insert_at] + segments + base[insert_at:]


PAGE = """<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>{title} - Yoomap</title>
<style>
body {{ font-family: sans-serif; margin: 16px; }}
.photo {{ display: block; height: 112px; }}
.photo img {{ border: 1px solid #ccc; }}
.notice {{ color: #a40; }}
</style>
{head}</head>
<body>
<div class="header"><a href="/{member}/profile">Yoomap · {member} 的主页</a> · {sign}</div>
{body}
</body>
</html>
"""

ALBUM_BODY = """<h1><span id="album-name">{name}</span></h1>
<p>共 <span id="album-count">{count}</span> 张</p>
{list}"""

# The list ends with the one sequence </a></span></div></div></div>; photos
# appended later go into the inner container, so that sequence stays last.
PHOTO_LIST = """<div id="photo-list">
<div class="photos">
{items}</div>
<div class="list-end"><div class="list-links"><span class="back"><a href="/{member}/profile">返回相册列表</a></span></div></div></div>
<p id="more-hint">{hint}</p>"""

PHOTO_ITEM = ('<div class="photo"><a href="{url}"><img src="{thumb}" alt="第{n}张" width="128" height="96"></a>'
              '<script type="application/json">{{"url":"{url}","n":{n}}}</script></div>\n')

LAZY_SCRIPT = """<script>
const pendingPhotos = {pending};
const photosPerPage = {per_page};
const photoTotal = {total};
const [leastDelay, mostDelay] = {delay};  // seconds before a batch shows
let loading = false;
let batches = 0;

function ShowMorePhotos() {{
  const list = document.querySelector("#photo-list .photos");
  for (const photo of pendingPhotos.splice(0, photosPerPage)) {{
    const item = document.createElement("div");
    item.className = "photo";
    const link = document.createElement("a");
    link.href = photo.url;
    const image = document.createElement("img");
    image.src = photo.thumb;
    image.alt = "第" + photo.n + "张";
    image.width = 128;
    image.height = 96;
    link.appendChild(image);
    const data = document.createElement("script");
    data.type = "application/json";
    data.textContent = JSON.stringify({{url: photo.url, n: photo.n}});
    item.append(link, data);
    list.appendChild(item);
  }}
  document.getElementById("more-hint").textContent = HintText(photoTotal - pendingPhotos.length);
}}

function HintText(shown) {{
  return shown < photoTotal ? "已列出 " + shown + "/" + photoTotal + " 张，滚动到页面底部加载更多"
                            : "已列出全部 " + photoTotal + " 张";
}}

// One batch at a time, after the album's delay (spread over its range the
// same way on every visit) as a page that asks its server for more would.
function LoadMore() {{
  if (loading || pendingPhotos.length == 0) return;
  if (mostDelay <= 0) {{
    ShowMorePhotos();
    if (typeof WatchLastPhoto == "function") WatchLastPhoto();
    return;
  }}
  loading = true;
  const seconds = leastDelay + (mostDelay - leastDelay) * ((batches++ * 0.618) % 1);
  setTimeout(() => {{
    ShowMorePhotos();
    loading = false;
    if (typeof WatchLastPhoto == "function") WatchLastPhoto();
  }}, seconds * 1000);
}}

function OnMaybeAtBottom() {{
  const bottom = window.innerHeight + window.scrollY >= document.documentElement.scrollHeight - 8;
  if (bottom) LoadMore();
}}
{trigger}</script>
"""

SCROLL_TRIGGER = """
// A page too short to scroll still loads more on a wheel turn or key press.
window.addEventListener("scroll", OnMaybeAtBottom);
window.addEventListener("wheel", event => { if (event.deltaY > 0) OnMaybeAtBottom(); });
window.addEventListener("keydown", event => {
  if (["End", "PageDown", "ArrowDown", " "].includes(event.key)) OnMaybeAtBottom();
});
"""

# No scroll listener at all: the last photo coming into view loads more. The
# watch moves to the new last photo after each batch; a new watch reports at
# once whether its photo is in view, whatever the engine did to the scroll
# position while the list grew.
OBSERVER_TRIGGER = """
let observer = null;
function WatchLastPhoto() {
  const photos = document.querySelectorAll("#photo-list .photo");
  observer.disconnect();
  if (photos.length > 0) observer.observe(photos[photos.length - 1]);
}
window.addEventListener("DOMContentLoaded", () => {
  observer = new IntersectionObserver(entries => {
    if (entries.some(entry => entry.isIntersecting)) LoadMore();
  });
  WatchLastPhoto();
});
"""

# The collector's list appends its next albums when the visitor reaches the
# bottom, as the photo lists do.
ALBUM_LIST_SCRIPT = """<script>
const pendingAlbums = {pending};
function OnMaybeAtBottom() {{
  const bottom = window.innerHeight + window.scrollY >= document.documentElement.scrollHeight - 8;
  if (!bottom || pendingAlbums.length == 0) return;
  const list = document.getElementById("album-list");
  for (const item of pendingAlbums.splice(0, {per_page})) list.insertAdjacentHTML("beforeend", item);
  if (pendingAlbums.length == 0) document.getElementById("more-albums").textContent = "已列出全部相册";
}}
window.addEventListener("scroll", OnMaybeAtBottom);
</script>
"""

LOGIN_BODY = """<h1>登录 Yoomap</h1>
<form method="post" action="/login">
<input type="hidden" name="back" value="{back}">
<button type="submit">登录</button>
</form>"""


def hint_text(shown, total):
    if shown < total:
        return f"已列出 {shown}/{total} 张，滚动到页面底部加载更多"
    return f"已列出全部 {total} 张"


def text(value):
    return html.escape(value, quote=False)


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "YoomapSample/1"
    # Headers and body go out in two writes: with Nagle's algorithm the body
    # would wait for the client's delayed ACK of the headers, 40 ms a
    # response on a kept connection, where real servers send at once.
    disable_nagle_algorithm = True

    # --- routing ---

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(address.query)
        parts = [p for p in address.path.split("/") if p]
        if not parts:
            self.redirect(302, f"/{MEMBER}/profile")
        elif parts == [MEMBER, "profile"]:
            self.send_page("相册", self.profile_body())
        elif self.server.answer_busy_once(address.path):
            self.send_busy()
        elif len(parts) == 3 and parts[1] == "album" and parts[2] in ALBUMS_BY_ID \
                and ALBUMS_BY_ID[parts[2]].member == parts[0]:
            self.send_album(ALBUMS_BY_ID[parts[2]], query)
        elif parts == [COLLECTOR, "profile"]:
            self.send_page("主页", f'<h1>{COLLECTOR} 的主页</h1>\n<p><a href="/{COLLECTOR}/albums">全部相册</a></p>',
                           member=COLLECTOR)
        elif parts == [COLLECTOR, "albums"]:
            self.send_album_list()
        elif len(parts) == 3 and parts[0] in ("photos", "thumbs"):
            self.send_photo(parts[0], parts[1], parts[2])
        elif parts == ["login"]:
            back = query.get("back", [f"/{MEMBER}/profile"])[0]
            self.send_page("登录", LOGIN_BODY.format(back=html.escape(back)))
        elif parts == ["logout"]:
            self.redirect(303, f"/{MEMBER}/profile", f"{SESSION_COOKIE}=; Path=/; Max-Age=0; HttpOnly")
        elif parts == ["api", "albums.json"]:
            self.send(200, "application/json; charset=utf-8",
                      json.dumps(self.manifest(), ensure_ascii=False, indent=1).encode())
        else:
            self.send_not_found()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8", "replace"))
        if urllib.parse.urlsplit(self.path).path != "/login":
            self.send_not_found()
            return
        back = form.get("back", [""])[0]
        if not back.startswith("/") or back.startswith("//"):
            back = f"/{MEMBER}/profile"
        self.redirect(303, back, f"{SESSION_COOKIE}={SESSION_VALUE}; Path=/; HttpOnly")

    # --- pages ---

    def profile_body(self):
        rows = "".join(
            f'<li><a href="/{MEMBER}/album/{a.id}">{text(a.name)}</a>（共{text(a.count_text)}张）'
            f' <small>{text(a.about)}</small></li>\n' for a in ALBUMS)
        return f"<h1>{MEMBER} 的相册</h1>\n<ul class=\"albums\">\n{rows}</ul>"

    def send_album(self, album, query):
        name, count = text(album.name), text(album.count_text)
        head = ""
        if album.needs_login and not self.signed_in():
            listing = (f'<p class="notice">这是私密相册，请先'
                       f'<a href="/login?back=/{MEMBER}/album/{album.id}">登录</a>。</p>')
        elif not album.has_list:
            listing = '<p class="notice">照片列表暂时无法显示。</p>'
        else:
            photos = [self.photo_links(album, n) for n in range(1, album.photo_count + 1)]
            shown = len(photos)
            if album.lazy:
                per_page = album.per_page or self.server.photos_per_page
                if query.get("per-page", [""])[0].isdigit():
                    per_page = int(query["per-page"][0])
                if per_page > 0:
                    shown = min(per_page, len(photos))
                    pending = json.dumps(photos[shown:], ensure_ascii=False).replace("</", "<\\/")
                    head = LAZY_SCRIPT.format(
                        pending=pending, per_page=per_page, total=len(photos),
                        delay=json.dumps(list(album.load_delay or (0, 0))),
                        trigger=OBSERVER_TRIGGER if album.observer else SCROLL_TRIGGER)
            items = "".join(PHOTO_ITEM.format(**photo) for photo in photos[:shown])
            listing = PHOTO_LIST.format(items=items, member=MEMBER, hint=hint_text(shown, len(photos)))
        self.send_page(album.name, ALBUM_BODY.format(name=name, count=count, list=listing), head,
                       member=album.member)

    def send_album_list(self):
        """The collector's album list: the first albums at once, three more
        each time the visitor scrolls to the bottom, beside links that are
        not albums (the header's, a help page, the next member)."""
        def item(album):
            return (f'<li class="album"><a href="/{COLLECTOR}/album/{album.id}">{text(album.name)}</a>'
                    f'<span class="count">{text(album.count_text)} 张</span></li>')
        shown = COLLECTOR_ALBUMS[:ALBUMS_PER_LIST_PAGE]
        pending = json.dumps([item(a) for a in COLLECTOR_ALBUMS[ALBUMS_PER_LIST_PAGE:]],
                             ensure_ascii=False).replace("</", "<\\/")
        body = (f'<h1>{COLLECTOR} 的全部相册</h1>\n<ul id="album-list">\n'
                + "".join(item(a) + "\n" for a in shown)
                + '</ul>\n<p id="more-albums">向下滚动加载更多相册</p>\n'
                + '<div style="height: 1600px"></div>\n'
                + f'<p><a href="/help">帮助</a> · <a href="/{MEMBER}/profile">另一位会员</a></p>')
        head = ALBUM_LIST_SCRIPT.format(pending=pending, per_page=ALBUMS_PER_LIST_PAGE)
        self.send_page("全部相册", body, head, member=COLLECTOR)

    def photo_links(self, album, number):
        root = self.server.root
        return {"url": f"{root}photos/{album.id}/{number}.jpg",
                "thumb": f"{root}thumbs/{album.id}/{number}.jpg", "n": number}

    def manifest(self):
        root = self.server.root
        return {
            "profile": f"{root}{MEMBER}/profile",
            "collectorList": f"{root}{COLLECTOR}/albums",
            "login": f"{root}login",
            "sessionCookie": {"name": SESSION_COOKIE, "value": SESSION_VALUE},
            "photosPerPage": self.server.photos_per_page,
            "photoBytes": self.server.photo_bytes,
            "albums": [self.manifest_entry(a) for a in ALBUMS],
            "collectorAlbums": [self.manifest_entry(a) for a in COLLECTOR_ALBUMS],
        }

    def manifest_entry(self, a):
        root = self.server.root
        return {
            "id": a.id, "page": f"{root}{a.member}/album/{a.id}", "member": a.member, "name": a.name,
            "countText": a.count_text, "lazy": a.lazy, "observer": a.observer,
            "loadDelay": list(a.load_delay), "perPage": a.per_page or self.server.photos_per_page,
            "hasList": a.has_list,
            "needsLogin": a.needs_login,
            "photos": [{"n": n, "url": self.photo_links(a, n)["url"], "fault": a.faults.get(n)}
                       for n in range(1, a.photo_count + 1)],
        }

    def send_page(self, title, body, head="", member=MEMBER):
        sign = ('<a href="/logout">退出</a>' if self.signed_in()
                else f'<a href="/login?back={urllib.parse.quote(self.path)}">登录</a>')
        page = PAGE.format(title=text(title), head=head, member=member, sign=sign, body=body)
        self.send(200, "text/html; charset=utf-8", page.encode())

    # --- photos ---

    def send_photo(self, kind, album_id, file_name):
        album = ALBUMS_BY_ID.get(album_id)
        stem, dot, extension = file_name.partition(".")
        if album is None or extension != "jpg" or not stem.isdigit() \
                or not 1 <= int(stem) <= album.photo_count:
            self.send_not_found()
            return
        if album.needs_login and not self.signed_in():
            self.send(403, "text/html; charset=utf-8", b"<h1>403 Forbidden</h1>")
            return
        number = int(stem)
        if kind == "thumbs":
            self.send(200, "image/jpeg", photo_bytes(album.id, number))
            return
        time.sleep(self.server.photo_delay)
        body = photo_bytes(album.id, number, self.server.photo_bytes)
        fault = album.faults.get(number)
        if fault in ("404", "500"):
            self.send(int(fault), "text/html; charset=utf-8", f"<h1>{fault}</h1>".encode())
        elif fault in ("reset", "short"):
            self.send_part_of(body, reset=fault == "reset")
        else:
            self.send(200, "image/jpeg", body)

    def send_part_of(self, body, reset):
        """Announces the whole body, sends half of it, then resets the
        connection or closes it normally."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2])
        if reset:
            time.sleep(0.2)  # let the half arrive before the reset
            # Zero linger makes close() send RST instead of FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

    # --- helpers ---

    def signed_in(self):
        cookies = http.cookies.SimpleCookie()
        try:
            cookies.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return False
        return SESSION_COOKIE in cookies and cookies[SESSION_COOKIE].value == SESSION_VALUE

    def send(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def send_busy(self):
        self.send_response(429)
        self.send_header("Retry-After", "1")
        self.send_header("Content-Type", "text/html; charset=utf-8")
        body = b"<h1>429 Too Many Requests</h1>"
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_not_found(self):
        self.send(404, "text/html; charset=utf-8", b"<h1>404 Not Found</h1>")

    def redirect(self, status, location, cookie=None):
        self.send_response(status)
        self.send_header("Location", location)
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_request(self, code="-", size="-"):
        # Written before the response leaves, so a client that has its answer finds the line.
        self.server.log(f"{self.command} {self.path} {int(code)}")

    def log_message(self, format, *args):
        pass


class SiteServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, photos_per_page, photo_bytes, photo_delay, log_path, busy_once=()):
        super().__init__(("127.0.0.1", port), SiteHandler)
        self.busy_once = set(busy_once)  # paths that answer 429 the first time they are asked for
        self.busy_lock = threading.Lock()
        self.root = f"http://127.0.0.1:{self.server_address[1]}/"
        self.photos_per_page = photos_per_page
        self.photo_bytes = photo_bytes
        self.photo_delay = photo_delay
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self.log_lock = threading.Lock()

    def answer_busy_once(self, path):
        with self.busy_lock:
            if path in self.busy_once:
                self.busy_once.discard(path)
                return True
        return False

    def log(self, line):
        if self.log_file:
            with self.log_lock:
                self.log_file.write(line + "\n")
                self.log_file.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--photos-per-page", type=int, default=8,
                        help="photos a scrolling album lists at first and per scroll (0: all at once)")
    parser.add_argument("--photo-bytes", type=int, default=0,
                        help="pad every photo to at least this many bytes")
    parser.add_argument("--photo-delay", type=float, default=0.0,
                        help="seconds to wait before answering each photo")
    parser.add_argument("--log", metavar="FILE", help="append one line per request: METHOD PATH STATUS")
    parser.add_argument("--busy-once", metavar="PATH", action="append", default=[],
                        help="answer 429 with Retry-After: 1 the first time PATH is asked for")
    args = parser.parse_args()
    server = SiteServer(args.port, args.photos_per_page, args.photo_bytes, args.photo_delay, args.log,
                        args.busy_once)
    print(server.root, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
