#!/usr/bin/python3
"""Times 300 photos of about 150 KB from nginx fetched by the album job's
fetch path with photos in flight at once (parallel_fetch_path: StartFetch on
the main loop, paced per host) beside sequential curl (every address in one
process), `curl -Z --parallel-max 4` and today's sequential job
(album_fetch_path), over http and https; once from a host that takes any
number of requests at once and once from one that takes a single request at
a time and answers 503 to the others (nginx limit_conn). Prints the times,
the ratios to both curls, the connections nginx saw, the most requests it
had under way at once, and its 503s.

The 40 ms link is a relay of this script's own on loopback that holds every
chunk 20 ms in each direction (the kernel has no netem, and the namespace
rig of transport_bench.py needs vde2); `--delay-ms 0` runs it undelayed, and
`--links loopback` straight to nginx. Answers of the single-request host go
through it 64 KB at a time and through small socket buffers, so that nginx
holds each request while its answer crosses the link: the link to that host
is slower (about 3 MB/s per connection) for every tool alike.

    parallel_bench.py BUILD_DIR [--photos N] [--repeat R] [--delay-ms D] [--links loopback,delayed]

e.g. bench/parallel_bench.py build  (about 4 minutes; not run by ctest)
"""

import argparse
import asyncio
import filecmp
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from transport_bench import make_site  # noqa: E402

# Bytes on their way at once in each answer from the single-request host.
WINDOW_BYTES = 64 * 1024

NGINX_CONF = """
daemon off;
master_process on;
worker_processes 1;
user root;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 512; }}
http {{
  log_format photos '$connection $msec $request_time $status';
  access_log {dir}/access.log photos;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  default_type image/jpeg;
  sendfile on;
  keepalive_timeout 65;
  keepalive_requests 10000;
  limit_conn_zone $server_port zone=single:1m;
  limit_conn_status 503;
  ssl_certificate {dir}/cert.pem;
  ssl_certificate_key {dir}/key.pem;
  server {{
    listen 127.0.0.1:{ports[0]};
    listen 127.0.0.1:{ports[1]} ssl;
    root {dir}/www;
  }}
  server {{
    listen 127.0.0.1:{ports[2]} sndbuf=8k;
    listen 127.0.0.1:{ports[3]} ssl sndbuf=8k;
    limit_conn single 1;
    root {dir}/www;
  }}
}}
"""


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


class Nginx:
    def __init__(self, folder):
        self.ports = free_ports(4)  # free, free ssl, single, single ssl
        with open(os.path.join(folder, "nginx.conf"), "w") as out:
            out.write(NGINX_CONF.format(dir=folder, ports=self.ports))
        self.log = os.path.join(folder, "access.log")
        self.process = subprocess.Popen(["nginx", "-p", folder, "-c", os.path.join(folder, "nginx.conf")],
                                        stderr=open(os.path.join(folder, "nginx.stderr"), "w"))
        for _ in range(100):
            if os.path.exists(self.log):
                break
            time.sleep(0.05)
        time.sleep(0.3)

    def offset(self):
        return os.path.getsize(self.log)

    def lines_since(self, offset):
        with open(self.log) as log:
            log.seek(offset)
            return [line.split() for line in log.read().splitlines()]

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class DelayRelay:
    """Forwards each listening port to its nginx port, holding every chunk
    `delay_ms` in each direction, in order, on an asyncio loop of its own."""

    def __init__(self, targets, delay_ms, windows):
        self.delay = delay_ms / 1000
        self.windows = windows
        self.loop = asyncio.new_event_loop()
        self.ports = {}
        ready = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(targets, ready), daemon=True)
        self.thread.start()
        ready.wait()

    def _run(self, targets, ready):
        asyncio.set_event_loop(self.loop)
        for target in targets:
            server = self.loop.run_until_complete(asyncio.start_server(
                lambda r, w, t=target: self._serve(r, w, t), "127.0.0.1", 0))
            self.ports[target] = server.sockets[0].getsockname()[1]
        ready.set()
        self.loop.run_forever()

    async def _pipe(self, reader, writer, window=None):
        """Copies reader to writer `delay` late; with a window, no more than
        that many bytes are on their way at once, so that the sender's
        writes wait for the far end as over a real link."""
        queue = asyncio.Queue()
        on_way = [0]
        drained = asyncio.Event()

        async def send():
            while True:
                due, chunk = await queue.get()
                wait = due - self.loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if chunk is None:
                    break
                writer.write(chunk)
                await writer.drain()
                on_way[0] -= len(chunk)
                drained.set()
            if writer.can_write_eof():
                writer.write_eof()

        sender = self.loop.create_task(send())
        try:
            while True:
                while window and on_way[0] >= window:
                    drained.clear()
                    await drained.wait()
                chunk = await reader.read(min(65536, window or 65536))
                on_way[0] += len(chunk)
                queue.put_nowait((self.loop.time() + self.delay, chunk or None))
                if not chunk:
                    break
            await sender
        except (ConnectionError, OSError):
            sender.cancel()
        finally:
            writer.close()

    async def _serve(self, client_reader, client_writer, target):
        client_writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.sleep(self.delay)  # the SYN on its way
        window = self.windows.get(target)
        upstream = socket.socket()
        upstream.setblocking(False)
        upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if window:
            upstream.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
        try:
            await self.loop.sock_connect(upstream, ("127.0.0.1", target))
            server_reader, server_writer = await asyncio.open_connection(sock=upstream)
        except OSError:
            upstream.close()
            client_writer.close()
            return
        await asyncio.sleep(self.delay)  # the SYN-ACK on its way back
        await asyncio.gather(self._pipe(client_reader, server_writer),
                             self._pipe(server_reader, client_writer, window))

    def close(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)


def timed(command):
    start = time.monotonic()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env={k: v for k, v in os.environ.items() if "proxy" not in k.lower()})
    return time.monotonic() - start, result.returncode, result.stdout.strip()


def most_at_once(lines):
    """The most requests nginx had under way at one moment, from each line's
    end time and duration."""
    events = []
    for line in lines:
        end, duration = float(line[1]), float(line[2])
        events += [(end - duration, 1), (end, -1)]
    events.sort(key=lambda e: (e[0], e[1]))
    most = running = 0
    for _, step in events:
        running += step
        most = max(most, running)
    return most


def tools(build, folder, urls_file, urls, secure, out, single):
    cert = os.path.join(folder, "cert.pem")
    config = os.path.join(folder, "curl.conf")
    with open(config, "w") as out_config:
        for i, url in enumerate(urls, 1):
            out_config.write('url = "%s"\noutput = "%s/%d.jpg"\n' % (url, out, i))
    ca = ["--cacert", cert] if secure else []
    program_ca = [cert] if secure else []
    found = [("parallel job path", [os.path.join(build, "bench", "parallel_fetch_path"), urls_file, out] + program_ca),
             ("sequential job", [os.path.join(build, "bench", "album_fetch_path"), urls_file, out] + program_ca),
             ("curl", ["curl", "-s", "-f", "-K", config] + ca)]
    if not single:  # it fails on the 503s
        found.append(("curl -Z 4", ["curl", "-s", "-f", "-Z", "--parallel-max", "4", "-K", config] + ca))
    return found


def measure(build, folder, nginx, port, secure, single, photos, repeat):
    scheme = "https" if secure else "http"
    urls = ["%s://127.0.0.1:%d/%d.jpg" % (scheme, port, i) for i in range(1, photos + 1)]
    urls_file = os.path.join(folder, "urls.txt")
    with open(urls_file, "w") as out:
        out.write("\n".join(urls) + "\n")
    results = {}
    for _ in range(repeat):
        out = tempfile.mkdtemp(prefix="photos-", dir=folder)
        for name, command in tools(build, folder, urls_file, urls, secure, out, single):
            for old in os.listdir(out):
                os.unlink(os.path.join(out, old))
            offset = nginx.offset()
            wall, code, said = timed(command)
            time.sleep(0.3)  # nginx writes its log line after the response
            lines = nginx.lines_since(offset)
            served = [line for line in lines if line[3] == "200"]
            same = all(filecmp.cmp(os.path.join(out, "%d.jpg" % i), os.path.join(folder, "www", "%d.jpg" % i),
                                   shallow=False) for i in range(1, photos + 1)
                       if os.path.exists(os.path.join(out, "%d.jpg" % i)))
            saved = len([f for f in os.listdir(out) if f.endswith(".jpg")])
            if code != 0 or saved != photos or len(served) != photos or not same:
                raise RuntimeError("%s: exit %d, saved %d photos, nginx served %d, bytes %s: %s" % (
                    name, code, saved, len(served), "same" if same else "differ", said))
            results.setdefault(name, []).append({
                "wall": wall, "connections": len({line[0] for line in served}),
                "at once": most_at_once(served), "refused": len(lines) - len(served), "said": said})
        shutil.rmtree(out)
    return results


def report(label, results):
    print(label)
    median = {name: statistics.median(r["wall"] for r in runs) for name, runs in results.items()}
    for name, runs in results.items():
        ratios = "  ".join("%5.2fx %s" % (median[name] / median[other], other)
                           for other in ("curl", "curl -Z 4") if other in median and other != name)
        print("  %-18s %7.3f s  %-32s connections %-8s at once %-6s 503s %-6s (runs %s)" % (
            name, median[name], ratios, "/".join(str(r["connections"]) for r in runs),
            "/".join(str(r["at once"]) for r in runs), "/".join(str(r["refused"]) for r in runs),
            " ".join("%.2f" % r["wall"] for r in runs)))
        if name == "parallel job path":
            print("  %-18s %s" % ("", runs[-1]["said"]))
    sys.stdout.flush()


def round_trip_ms(port):
    times = []
    for _ in range(5):
        result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_starttransfer} %{time_pretransfer}",
                                 "http://127.0.0.1:%d/1.jpg" % port], check=True, capture_output=True, text=True,
                                env={k: v for k, v in os.environ.items() if "proxy" not in k.lower()})
        first_byte, sent = (float(t) for t in result.stdout.split())
        times.append((first_byte - sent) * 1000)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--photos", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--delay-ms", type=int, default=20, help="delay of each direction")
    parser.add_argument("--links", default="loopback,delayed", help="which of loopback,delayed to run")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="vantoro-parallel-")
    nginx = relay = None
    try:
        make_site(folder, args.photos)
        nginx = Nginx(folder)
        # The single-request host's answers stay under way at nginx while
        # they cross the link, as over kernel TCP, so that requests overlap
        # there as they do at the client and limit_conn sees them.
        relay = DelayRelay(nginx.ports, args.delay_ms, {port: WINDOW_BYTES for port in nginx.ports[2:]})
        print("%d photos of about 150 KB from nginx, median of %d runs; link round trip %.1f ms "
              "(request to first byte of a small photo over the relay)" % (args.photos, args.repeat, round_trip_ms(relay.ports[nginx.ports[0]])))
        for link in args.links.split(","):
            for single in (False, True):
                for secure in (False, True):
                    port = nginx.ports[(2 if single else 0) + (1 if secure else 0)]
                    if link == "delayed":
                        port = relay.ports[port]
                    results = measure(args.build, folder, nginx, port, secure, single, args.photos, args.repeat)
                    report("%s, %s, %s" % (link if link == "loopback" else "%d ms link" % (2 * args.delay_ms),
                                           "https" if secure else "http",
                                           "one request at a time, 503 otherwise" if single else "any number at once"),
                           results)
    finally:
        if relay:
            relay.close()
        if nginx:
            nginx.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
