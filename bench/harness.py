"""What the transfer benchmarks share: the photo site, nginx serving it, the
40 ms link (kernel TCP between network namespaces through vde2's wirefilter,
or a delaying relay of this module's own on loopback where vde2 or root is
missing), the drivers that time a program's wall and CPU seconds, what nginx's
log says about a run, and the report that sets each tool beside its peers.

Every bench runs each tool of a round in turn, in the same rounds, so that
the machine's load falls on all alike, and reports medians and ratios.
"""

import asyncio
import os
import resource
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
ROOT = os.path.dirname(HERE)
SERVER_ADDRESS = "10.213.7.1"
CLIENT_ADDRESS = "10.213.7.2"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

# Each server block is "listen" lines and further directives; the log line is
# connection, end time, duration, status and path.
NGINX_CONF = """
daemon off;
master_process on;
worker_processes 1;
user root;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 1024; }}
http {{
  log_format photos '$connection $msec $request_time $status $request_uri';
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
{certificate}{servers}
}}
"""


def install(*packages):
    """Installs what is missing through the project's own installer."""
    subprocess.run([os.path.join(ROOT, "scripts", "install-packages.sh")] + list(packages), check=True)


def without_proxy():
    return {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def make_photo(path):
    """One photo of about 150 KB, 1200 × 900, that a JPEG decoder reads to its
    end, made by ImageMagick from a fixed seed."""
    subprocess.run(["convert", "-seed", "7", "-size", "1200x900", "plasma:fractal", "-quality", "82", path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path, "rb") as photo:
        return photo.read()


def numbered_photo(photo, number):
    """`photo` with a comment segment after its start-of-image marker that
    names `number`: other bytes for every photo, and about 8 KB more or less
    from one to the next, that every decoder passes over."""
    text = (b"photo %d " % number) * (1 + (number * 997) % 8192 // 8)
    return photo[:2] + b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text + photo[2:]


def make_site(folder, photos):
    """www/1.jpg … www/N.jpg, whole JPEGs of about 150 KB each with bytes of
    their own, and a certificate for 127.0.0.1 and the link's server address;
    returns the folder."""
    www = os.path.join(folder, "www")
    os.makedirs(www)
    photo = make_photo(os.path.join(folder, "photo.jpg"))
    for i in range(1, photos + 1):
        with open(os.path.join(www, "%d.jpg" % i), "wb") as out:
            out.write(numbered_photo(photo, i))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", os.path.join(folder, "key.pem"), "-out", os.path.join(folder, "cert.pem"), "-days", "2",
                    "-subj", "/CN=photos", "-addext", "subjectAltName=IP:127.0.0.1,IP:" + SERVER_ADDRESS],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.chmod(folder, 0o755)
    return folder


def trust_bundle(folder):
    """The system's certificate authorities and the site's certificate in one
    file, which every tool trusts: each then parses as many certificates as it
    would for a real photo host."""
    bundle = os.path.join(folder, "trust.pem")
    with open(bundle, "w") as out:
        if os.path.exists(SYSTEM_BUNDLE):
            out.write(open(SYSTEM_BUNDLE).read())
        out.write(open(os.path.join(folder, "cert.pem")).read())
    return bundle


class Nginx:
    """nginx serving the site's www folder, as a non-daemon with a config of
    its own; `servers` is a list of (listen lines, further directives)."""

    def __init__(self, folder, servers, namespace=None):
        # nginx loads a certificate named at this level even when no server
        # speaks TLS: named only where one does, since make_site alone makes it.
        tls = any(" ssl" in listen for listens, _ in servers for listen in listens)
        certificate = ("  ssl_certificate %s/cert.pem;\n  ssl_certificate_key %s/key.pem;\n" % (folder, folder)
                       if tls else "")
        blocks = "".join("  server {\n%s    %s\n    root %s/www;\n  }\n" % (
            "".join("    listen %s;\n" % listen for listen in listens), extra, folder) for listens, extra in servers)
        with open(os.path.join(folder, "nginx.conf"), "w") as out:
            out.write(NGINX_CONF.format(dir=folder, servers=blocks, certificate=certificate))
        self.log = os.path.join(folder, "access.log")
        command = ["nginx", "-p", folder, "-c", os.path.join(folder, "nginx.conf")]
        if namespace:
            command = ["ip", "netns", "exec", namespace] + command
        self.process = subprocess.Popen(command, stderr=open(os.path.join(folder, "nginx.stderr"), "w"))
        for _ in range(100):
            if os.path.exists(self.log):
                break
            time.sleep(0.05)
        time.sleep(0.3)
        if self.process.poll() is not None:
            raise RuntimeError("nginx did not start: " + open(os.path.join(folder, "nginx.stderr")).read())

    def offset(self):
        return os.path.getsize(self.log)

    def lines_since(self, offset):
        """The log lines written since `offset`, each split into its fields."""
        time.sleep(0.3)  # nginx writes its line after the response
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


class Served:
    """What nginx's log says about one run."""

    def __init__(self, lines):
        self.photos = [line for line in lines if line[3] == "200"]
        self.refused = len(lines) - len(self.photos)
        self.connections = len({line[0] for line in self.photos})
        events = []
        for line in self.photos:
            end, duration = float(line[1]), float(line[2])
            events += [(end - duration, 1), (end, -1)]
        # A request that starts as another ends counts beside it, and one
        # that nginx wrote out within its clock's millisecond counts at all.
        events.sort(key=lambda e: (e[0], -e[1]))
        self.most_at_once = running = 0
        for _, step in events:
            running += step
            self.most_at_once = max(self.most_at_once, running)


class DelayRelay:
    """Forwards each listening port to its target port on loopback, holding
    every chunk `delay_ms` in each direction, in order, on an asyncio loop of
    its own. With a window for a target, no more than that many bytes of an
    answer are on their way at once, so that the server's writes wait for the
    far end as over a real link."""

    def __init__(self, targets, delay_ms, windows=None):
        self.delay = delay_ms / 1000
        self.windows = windows or {}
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


def run(*command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


class NamespaceLink:
    """Two network namespaces, server and client, joined through a vde_switch
    hub and wirefilter, which delays every frame by `delay_ms` each way: kernel
    TCP over a real delay. Needs root and vde2; everything it starts it stops."""

    @staticmethod
    def available():
        return os.geteuid() == 0 and shutil.which("vde_switch") and shutil.which("wirefilter")

    def __init__(self, folder, delay_ms):
        tag = "vtrtb%d" % os.getpid()
        self.server, self.client, self.wire = tag + "s", tag + "c", tag + "w"
        self.processes = []
        self.made = []
        try:
            self._build(folder, delay_ms)
        except BaseException:
            self.close()
            raise

    def _build(self, folder, delay_ms):
        for name in (self.server, self.client, self.wire):
            run("ip", "netns", "add", name)
            self.made.append(name)
        w = ["ip", "-n", self.wire]
        for side, ns, address in (("s", self.server, SERVER_ADDRESS), ("c", self.client, CLIENT_ADDRESS)):
            run(*w, "link", "add", "v" + side, "type", "veth", "peer", "name", "eth0", "netns", ns)
            run(*w, "tuntap", "add", "dev", "t" + side, "mode", "tap")
            run(*w, "link", "add", "b" + side, "type", "bridge")
            for device in ("v" + side, "t" + side):
                run(*w, "link", "set", device, "master", "b" + side)
                run(*w, "link", "set", device, "up")
            run(*w, "link", "set", "b" + side, "up")
            run("ip", "-n", ns, "addr", "add", address + "/24", "dev", "eth0")
            run("ip", "-n", ns, "link", "set", "eth0", "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")
        # Static neighbours: no ARP round trips through the delay.
        for ns, peer_ns, peer in ((self.server, self.client, CLIENT_ADDRESS),
                                  (self.client, self.server, SERVER_ADDRESS)):
            mac = subprocess.run(["ip", "-n", peer_ns, "-o", "link", "show", "eth0"], check=True,
                                 capture_output=True, text=True).stdout.split("link/ether ")[1].split()[0]
            run("ip", "-n", ns, "neigh", "add", peer, "lladdr", mac, "dev", "eth0", "nud", "permanent")
        socket_dir = os.path.join(folder, "vde")
        log = open(os.path.join(folder, "link.log"), "w")
        # Each keeps its standard input open on a pipe of ours, never through dpipe.
        self.processes.append(subprocess.Popen(
            ["ip", "netns", "exec", self.wire, "vde_switch", "--hub", "--tap", "ts", "--sock", socket_dir],
            stdin=subprocess.PIPE, stdout=log, stderr=log))
        for _ in range(100):
            if os.path.exists(os.path.join(socket_dir, "ctl")):
                break
            time.sleep(0.05)
        self.processes.append(subprocess.Popen(
            ["ip", "netns", "exec", self.wire, "wirefilter", "-v", socket_dir + ":tap://tc", "-d", str(delay_ms)],
            stdin=subprocess.PIPE, stdout=log, stderr=log))

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        for name in self.made:
            subprocess.run(["ip", "netns", "delete", name], stderr=subprocess.DEVNULL)
        self.made = []


class Run:
    """One timed run of a command: wall and CPU seconds, exit code, output."""

    def __init__(self, command, namespace=None):
        if namespace:
            command = ["ip", "netns", "exec", namespace] + command
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=without_proxy())
        self.wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        self.code = result.returncode
        self.said = result.stdout.strip()
        self.served = None


# The peers every transfer bench may set a program beside: name and a function
# of (urls, url_file, out_folder, ca_file or None) giving the command.
def curl_command(parallel=None):
    def command(urls, _url_file, out, ca):
        config = os.path.join(out, "..", "curl-%s.conf" % os.path.basename(out))
        with open(config, "w") as out_config:
            for i, url in enumerate(urls, 1):
                out_config.write('url = "%s"\noutput = "%s/%d.jpg"\n' % (url, out, i))
        return (["curl", "-s", "-f", "-K", config] + (["-Z", "--parallel-max", str(parallel)] if parallel else [])
                + (["--cacert", ca] if ca else []))
    return command


def aria2c_command(at_once=5):
    def command(urls, _url_file, out, ca):
        listing = os.path.join(out, "..", "aria2-%s.txt" % os.path.basename(out))
        with open(listing, "w") as out_list:
            for i, url in enumerate(urls, 1):
                out_list.write("%s\n  out=%d.jpg\n" % (url, i))
        return (["aria2c", "-q", "-i", listing, "-d", out, "-j", str(at_once), "-x", "1", "--allow-overwrite=true",
                 "--auto-file-renaming=false", "--console-log-level=error"]
                + (["--ca-certificate=" + ca] if ca else []))
    return command


def wget_command(urls, url_file, out, ca):
    return ["wget", "-q", "-i", url_file, "-P", out] + (["--ca-certificate=" + ca] if ca else [])


def program_command(path, *flags):
    def command(_urls, url_file, out, ca):
        return [path] + list(flags) + [url_file, out] + ([ca] if ca else [])
    return command


def measure(tools, urls, folder, nginx, repeat, ca=None, namespace=None, expect_all=True):
    """Runs every (name, command function) of `tools` on `urls`, `repeat`
    rounds; checks that each saved every photo whole; returns name → [Run]."""
    url_file = os.path.join(folder, "urls.txt")
    with open(url_file, "w") as out:
        out.write("\n".join(urls) + "\n")
    results = {}
    for _ in range(repeat):
        for name, command in tools:
            out = tempfile.mkdtemp(prefix="photos-", dir=folder)
            offset = nginx.offset()
            result = Run(command(urls, url_file, out, ca), namespace)
            result.served = Served(nginx.lines_since(offset))
            saved = [f for f in os.listdir(out) if f.endswith(".jpg")]
            whole = all(open(os.path.join(out, "%d.jpg" % i), "rb").read() ==
                        open(os.path.join(folder, "www", os.path.basename(url)), "rb").read()
                        for i, url in enumerate(urls, 1) if os.path.exists(os.path.join(out, "%d.jpg" % i)))
            if expect_all and (result.code != 0 or len(saved) != len(urls) or not whole):
                raise RuntimeError("%s: exit %d, saved %d of %d photos, bytes %s: %s" % (
                    name, result.code, len(saved), len(urls), "whole" if whole else "differ", result.said[-300:]))
            results.setdefault(name, []).append(result)
            shutil.rmtree(out)
    return results


def median(runs, field):
    return statistics.median(getattr(run, field) for run in runs)


def report(label, results, photos, peers):
    """Prints each tool's median wall time, its ratio to each peer that ran,
    its CPU per photo, and what nginx saw: connections, most at once, 503s."""
    print(label)
    walls = {name: median(runs, "wall") for name, runs in results.items()}
    for name, runs in results.items():
        ratios = "  ".join("%5.2fx %s" % (walls[name] / walls[peer], peer)
                           for peer in peers if peer in walls and peer != name)
        print("  %-22s %7.3f s  CPU %6.3f ms/photo  connections %-8s at once %-6s 503s %-5s %s  (runs %s)" % (
            name, walls[name], median(runs, "cpu") * 1000 / photos,
            "/".join(str(r.served.connections) for r in runs), "/".join(str(r.served.most_at_once) for r in runs),
            "/".join(str(r.served.refused) for r in runs), ratios, " ".join("%.2f" % r.wall for r in runs)))
    sys.stdout.flush()
    return walls


def cpu_per_photo_ms(results, name, photos):
    return median(results[name], "cpu") * 1000 / photos
