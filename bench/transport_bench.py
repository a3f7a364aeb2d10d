#!/usr/bin/python3
"""Times 300 photos of about 150 KB from nginx, fetched one after another by
the album job's fetch path (album_fetch_path: HttpFetch with a sink that
writes, fsyncs and renames each photo), by `wget -i` and by `curl` with every
address in one process, over http and https, on loopback and over a link of
40 ms round trip; prints the times, the ratios to curl, the CPU per photo and
the connections nginx saw in each run.

The delayed link is kernel TCP between two network namespaces made here: the
server's veth ends on a bridge with a tap device that a vde_switch hub
serves, the client's on a bridge with another tap device, and wirefilter
joins the hub to that second tap, delaying every frame by 20 ms each way.
Needs root (namespaces); installs nginx, vde2, wget and curl when missing.
Everything it starts it stops, and its namespaces go with it, also on failure.

    transport_bench.py BUILD_DIR [--photos N] [--repeat R] [--delay-ms D] [--links loopback,delayed]

e.g. bench/transport_bench.py build  (about 7 minutes; not run by ctest)
"""

import argparse
import os
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SERVER_ADDRESS = "10.213.7.1"
CLIENT_ADDRESS = "10.213.7.2"
HTTP_PORT = 8080
HTTPS_PORT = 8443

NGINX_CONF = """
daemon off;
master_process on;
worker_processes 1;
user root;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 256; }}
http {{
  log_format photos '$connection $connection_requests $request_uri $status';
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
  server {{
    listen {http_port};
    listen {https_port} ssl;
    ssl_certificate {dir}/cert.pem;
    ssl_certificate_key {dir}/key.pem;
    root {dir}/www;
  }}
}}
"""


def run(*command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


class Link:
    """Two namespaces, server and client, joined through vde_switch and wirefilter."""

    def __init__(self, folder, delay_ms):
        tag = "vtrtb%d" % os.getpid()
        self.server, self.client, self.wire = tag + "s", tag + "c", tag + "w"
        self.processes = []
        self.made = []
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
        for ns, peer_ns, peer in ((self.server, self.client, CLIENT_ADDRESS), (self.client, self.server, SERVER_ADDRESS)):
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
        for name in self.made:
            subprocess.run(["ip", "netns", "delete", name], stderr=subprocess.DEVNULL)


class Nginx:
    def __init__(self, folder, namespace):
        self.folder = folder
        with open(os.path.join(folder, "nginx.conf"), "w") as out:
            out.write(NGINX_CONF.format(dir=folder, http_port=HTTP_PORT, https_port=HTTPS_PORT))
        self.log = os.path.join(folder, "access.log")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, "nginx", "-p", folder, "-c", os.path.join(folder, "nginx.conf")],
            stderr=open(os.path.join(folder, "nginx.stderr"), "w"))
        for _ in range(100):
            if os.path.exists(self.log):
                break
            time.sleep(0.05)
        time.sleep(0.3)

    def lines_since(self, offset):
        with open(self.log) as log:
            log.seek(offset)
            return log.read().splitlines()

    def offset(self):
        return os.path.getsize(self.log)

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def make_site(folder, photos):
    www = os.path.join(folder, "www")
    os.makedirs(www)
    for i in range(1, photos + 1):
        with open(os.path.join(www, "%d.jpg" % i), "wb") as out:
            out.write(os.urandom(150_000 + (i * 997) % 8192))
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", os.path.join(folder, "key.pem"), "-out", os.path.join(folder, "cert.pem"), "-days", "2",
        "-subj", "/CN=photos", "-addext", "subjectAltName=IP:127.0.0.1,IP:" + SERVER_ADDRESS,
        stderr=subprocess.DEVNULL)
    os.chmod(folder, 0o755)


def time_command(namespace, command):
    """Wall and CPU seconds of one command run in the namespace."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(["ip", "netns", "exec", namespace] + command, check=True, stdout=subprocess.DEVNULL,
                   env={k: v for k, v in os.environ.items() if "proxy" not in k.lower()})
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return elapsed, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def tools(build, folder, urls_file, urls, secure, out):
    cert = os.path.join(folder, "cert.pem")
    curl_config = os.path.join(folder, "curl.conf")
    with open(curl_config, "w") as config:
        for i, url in enumerate(urls, 1):
            config.write('url = "%s"\noutput = "%s/%d.jpg"\n' % (url, out, i))
    program = os.path.join(build, "bench", "album_fetch_path")
    job_command = [program, urls_file, out] + ([cert] if secure else [])
    no_fsync = [program, "--no-fsync", urls_file, out] + ([cert] if secure else [])
    wget = ["wget", "-q", "-i", urls_file, "-P", out] + (["--ca-certificate=" + cert] if secure else [])
    curl = ["curl", "-s", "-f", "-K", curl_config] + (["--cacert", cert] if secure else [])
    return [("album job path", job_command), ("  without fsync", no_fsync), ("wget -i", wget),
            ("curl, one process", curl)]


def measure(build, folder, nginx, namespace, host, secure, photos, repeat):
    scheme, port = ("https", HTTPS_PORT) if secure else ("http", HTTP_PORT)
    urls = ["%s://%s:%d/%d.jpg" % (scheme, host, port, i) for i in range(1, photos + 1)]
    urls_file = os.path.join(folder, "urls.txt")
    with open(urls_file, "w") as out:
        out.write("\n".join(urls) + "\n")
    results = {}
    for _ in range(repeat):
        out = tempfile.mkdtemp(prefix="photos-", dir=folder)
        for name, command in tools(build, folder, urls_file, urls, secure, out):
            for old in os.listdir(out):
                os.unlink(os.path.join(out, old))
            offset = nginx.offset()
            wall, cpu = time_command(namespace, command)
            time.sleep(0.2)  # nginx writes its log line after the response
            lines = [line for line in nginx.lines_since(offset) if line.split()[-1] == "200"]
            saved = len([f for f in os.listdir(out) if f.endswith(".jpg")])
            if saved != photos or len(lines) != photos:
                raise RuntimeError("%s saved %d photos, nginx served %d" % (name, saved, len(lines)))
            connections = len({line.split()[0] for line in lines})
            results.setdefault(name, []).append((wall, cpu, connections))
        shutil.rmtree(out)
    return results


def round_trip_ms(namespace, host):
    """The TCP handshake time to nginx, as curl measures it: one round trip."""
    times = []
    for _ in range(5):
        result = subprocess.run(["ip", "netns", "exec", namespace, "curl", "-s", "-o", "/dev/null", "-w",
                                 "%{time_connect}", "http://%s:%d/1.jpg" % (host, HTTP_PORT)],
                                check=True, capture_output=True, text=True)
        times.append(float(result.stdout) * 1000)
    return statistics.median(times)


def report(label, results, photos):
    curl_wall = statistics.median(r[0] for r in results["curl, one process"])
    print(label)
    for name, runs in results.items():
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        connections = "/".join(str(r[2]) for r in runs)
        print("  %-18s %8.3f s  %5.2fx curl  CPU %6.3f ms/photo  connections per run %s  (runs %s)" % (
            name, wall, wall / curl_wall, cpu * 1000 / photos, connections,
            " ".join("%.3f" % r[0] for r in runs)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--photos", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--delay-ms", type=int, default=20, help="delay of each direction")
    parser.add_argument("--links", default="loopback,delayed", help="which of loopback,delayed to run")
    args = parser.parse_args()
    subprocess.run([os.path.join(ROOT, "scripts", "install-packages.sh"), "nginx", "vde2", "wget", "curl",
                    "iproute2", "openssl"], check=True)

    folder = tempfile.mkdtemp(prefix="vantoro-transport-")
    link = nginx = None
    try:
        make_site(folder, args.photos)
        link = Link(folder, args.delay_ms)
        nginx = Nginx(folder, link.server)
        rtt = round_trip_ms(link.client, SERVER_ADDRESS)
        print("%d photos of about 150 KB from nginx, median of %d runs; link round trip %.1f ms "
              "(TCP connect), loopback in the server's namespace" % (args.photos, args.repeat, rtt))
        for place, namespace, host in (("loopback", link.server, "127.0.0.1"),
                                       ("%d ms link" % (2 * args.delay_ms), link.client, SERVER_ADDRESS)):
            if ("loopback" if namespace == link.server else "delayed") not in args.links.split(","):
                continue
            for secure in (False, True):
                results = measure(args.build, folder, nginx, namespace, host, secure, args.photos, args.repeat)
                report("%s, %s" % (place, "https" if secure else "http"), results, args.photos)
                sys.stdout.flush()
    finally:
        if nginx:
            nginx.close()
        if link:
            link.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
