#!/usr/bin/env python3
"""HTTP and HTTPS server on 127.0.0.1 for the fetch tests and benchmarks.

Prints "READY <http port> <https port> <certificate file>" once both listen
and ends when its standard input closes. The HTTPS side uses a throwaway
self-signed certificate for 127.0.0.1. Every response closes its connection,
unless its path begins with /keep/LABEL: the rest of the path is then served
as below on a connection kept open, counted under LABEL, where the query may
add close-after=N (the host closes the connection after its Nth response)
or drop-after=N (the host takes the request after its Nth response and
closes without an answer), and delay-ms=N (the answer waits N ms).

Paths (any path may add ?cookie=VALUE to send a Set-Cookie header):
  /status/404        a 404 with an error page
  /status/N?retry-after=S
                     status N with an HTML page, and Retry-After: S when given
  /gzip              a gzip-compressed body with Content-Encoding: gzip; the
                     request, base64, in the X-Request header
  /bad-gzip          Content-Encoding: gzip on bytes that are not gzip
  /trickle?every=MS  Content-Length 1000000, then one byte every MS ms
  /empty             200 with no body
  /cookies           two Set-Cookie headers, "a=1; Path=/c" then "b=2; Path=/c"
  /redirect?to=URL   302 to URL
  /stall             Content-Length 10000, 3000 bytes, then silence
  /reset             Content-Length 10000, 3000 bytes, then a connection reset
  /chunked           a chunked body, "hello, " and "world"
  /chunked-cut       one chunk, then the connection closes
  /close-delimited   a body without Content-Length that ends with the connection
  /slow?ms=N         ten bytes spread over N milliseconds
  /bytes?size=N      N bytes
  /cut?size=N        Content-Length N, half of the bytes, then the connection closes
  /connections?label=LABEL
                     "opened N open M": the connections that served LABEL, and
                     how many of them are still open
  /resumed?label=LABEL
                     "resumed N": the connections that served LABEL over TLS
                     by resuming an earlier TLS session
  anything else      echoes the request: its bytes as the body and, base64,
                     in the X-Request header (also for HEAD)
"""
import base64
import gzip
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

GZIP_TEXT = b"compressed photo bytes " * 40
PARTIAL = b"x" * 3000
payloads = {}
payloads_lock = threading.Lock()
connections = {}  # label: [opened, open, resumed]
connections_lock = threading.Lock()


def read_request(conn, keep=False):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    method = head.split(b" ", 1)[0]
    if method == b"HEAD" and not keep:
        # Catch a body that should not have been sent.
        conn.settimeout(0.3)
        try:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                rest += chunk
        except (socket.timeout, ssl.SSLError, OSError):
            pass
        conn.settimeout(None)
    return head + b"\r\n\r\n" + rest


def respond(conn, status, headers, body=b"", head=False, length=True, keep=False):
    reason = {200: "OK", 302: "Found", 404: "Not Found"}.get(status, "Status")
    lines = ["HTTP/1.1 %d %s" % (status, reason)] + headers + ([] if keep else ["Connection: close"])
    if length:
        lines.append("Content-Length: %d" % len(body))
    out = ("\r\n".join(lines) + "\r\n\r\n").encode()
    if not head:
        out += body
    conn.sendall(out)


def payload(size):
    with payloads_lock:
        if size not in payloads:
            payloads[size] = bytes(i * 7 % 251 for i in range(min(size, 1 << 16))) * (size // (1 << 16) + 1)
            payloads[size] = payloads[size][:size]
        return payloads[size]


def wait_for_close(conn, seconds):
    conn.settimeout(seconds)
    try:
        while conn.recv(65536):
            pass
    except (socket.timeout, ssl.SSLError, OSError):
        pass


class Connection:
    """What one connection has served: how many responses for each label."""

    def __init__(self):
        self.served = {}
        self.drop_next = False
        self.resumed = False  # its TLS handshake resumed an earlier session

    def count(self, label):
        with connections_lock:
            if label not in self.served:
                self.served[label] = 0
                counts = connections.setdefault(label, [0, 0, 0])
                counts[0] += 1
                counts[1] += 1
                counts[2] += int(self.resumed)

    def closed(self):
        with connections_lock:
            for label in self.served:
                connections[label][1] -= 1


def serve(conn, raw, state):
    """Answers one request; returns whether the connection stays open."""
    request_line = raw.split(b"\r\n", 1)[0].decode("latin-1")
    method, target = request_line.split(" ")[0:2]
    parts = urllib.parse.urlsplit(target)
    path = parts.path
    query = urllib.parse.parse_qs(parts.query)
    head = method == "HEAD"
    extra = ["Set-Cookie: " + value for value in query.get("cookie", [])]
    keep = path.startswith("/keep/")
    label = None
    if keep:
        label, _, rest = path[len("/keep/"):].partition("/")
        state.count(label)
        path = "/" + rest
        time.sleep(int(query.get("delay-ms", ["0"])[0]) / 1000)

    if keep and path == "/bytes":
        respond(conn, 200, extra + ["Content-Type: image/jpeg"], payload(int(query["size"][0])), head, keep=True)
    elif keep and path == "/stall":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + PARTIAL)
        wait_for_close(conn, 120)
        return False
    elif path == "/cut":
        size = int(query["size"][0])
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size + payload(size)[:size // 2])
        return False
    elif keep:
        echo = ["X-Request: " + base64.b64encode(raw).decode()]
        respond(conn, 200, extra + echo + ["Content-Type: application/octet-stream"], raw, head, keep=True)
    else:
        serve_once(conn, raw, path, query, head, extra)
        return False
    state.served[label] += 1
    if state.served[label] >= int(query.get("close-after", ["0"])[0]) > 0:
        return False
    if state.served[label] >= int(query.get("drop-after", ["0"])[0]) > 0:
        state.drop_next = True
    return True


def serve_once(conn, raw, path, query, head, extra):
    if path == "/connections":
        with connections_lock:
            opened, still_open, _ = connections.get(query["label"][0], [0, 0, 0])
        respond(conn, 200, [], b"opened %d open %d" % (opened, still_open), head)
    elif path == "/resumed":
        with connections_lock:
            resumed = connections.get(query["label"][0], [0, 0, 0])[2]
        respond(conn, 200, [], b"resumed %d" % resumed, head)
    elif path == "/status/404":
        respond(conn, 404, extra + ["Content-Type: text/html"], b"<html>no such photo</html>", head)
    elif path.startswith("/status/"):
        extra += ["Retry-After: " + value for value in query.get("retry-after", [])]
        respond(conn, int(path[len("/status/"):]), extra + ["Content-Type: text/html; charset=utf-8"],
                b"<html>busy</html>", head)
    elif path == "/gzip":
        echo = ["X-Request: " + base64.b64encode(raw).decode()]
        respond(conn, 200, extra + echo + ["Content-Encoding: gzip"], gzip.compress(GZIP_TEXT, mtime=0),
                head)
    elif path == "/bad-gzip":
        respond(conn, 200, extra + ["Content-Encoding: gzip"], b"these bytes are not gzip", head)
    elif path == "/trickle":
        every = int(query.get("every", ["100"])[0]) / 1000.0
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")
        for _ in range(1000000):
            time.sleep(every)
            conn.sendall(b"t")
    elif path == "/empty":
        respond(conn, 200, extra, b"", head)
    elif path == "/cookies":
        respond(conn, 200, ["Set-Cookie: a=1; Path=/c", "Set-Cookie: b=2; Path=/c"], b"ok", head)
    elif path.endswith("/redirect"):
        respond(conn, 302, extra + ["Location: " + query["to"][0]], b"moved", head)
    elif path == "/stall":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + PARTIAL)
        wait_for_close(conn, 120)
    elif path == "/reset":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + PARTIAL)
        time.sleep(0.2)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    elif path == "/chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                     b"7\r\nhello, \r\n5\r\nworld\r\n0\r\n\r\n")
    elif path == "/chunked-cut":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                     b"7\r\nhello, \r\n")
    elif path == "/close-delimited":
        respond(conn, 200, extra, b"until the end", head, length=False)
    elif path == "/slow":
        spread = int(query.get("ms", ["1000"])[0]) / 1000.0
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n")
        for i in range(10):
            time.sleep(spread / 10)
            conn.sendall(b"0123456789"[i:i + 1])
    elif path == "/bytes":
        respond(conn, 200, extra + ["Content-Type: image/jpeg"], payload(int(query["size"][0])), head)
    else:
        echo = ["X-Request: " + base64.b64encode(raw).decode()]
        respond(conn, 200, extra + echo + ["Content-Type: application/octet-stream"], raw, head)


def handle(conn, tls_context):
    state = Connection()
    try:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if tls_context:
            conn = tls_context.wrap_socket(conn, server_side=True)
            state.resumed = conn.session_reused
        while True:
            raw = read_request(conn, keep=bool(state.served))
            if not raw or state.drop_next or not serve(conn, raw, state):
                break
    except (OSError, ssl.SSLError, ValueError, KeyError, IndexError):
        pass
    finally:
        state.closed()
        try:
            conn.close()
        except OSError:
            pass


def listen(tls_context):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)

    def accept_forever():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=handle, args=(conn, tls_context), daemon=True).start()

    threading.Thread(target=accept_forever, daemon=True).start()
    return listener.getsockname()[1]


def main():
    folder = tempfile.mkdtemp(prefix="fetch-server-")
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls_context.load_cert_chain(cert, key)
    http_port = listen(None)
    https_port = listen(tls_context)
    print("READY %d %d %s" % (http_port, https_port, cert), flush=True)
    sys.stdin.read()
    shutil.rmtree(folder, ignore_errors=True)
    os._exit(0)


if __name__ == "__main__":
    main()
