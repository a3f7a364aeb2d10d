#!/usr/bin/python3
"""Times 300 photos of about 150 KB from nginx, fetched one after another by
the album job's fetch path (album_fetch_path: HttpFetch with a sink that
writes, fsyncs and renames each photo), by `wget -i` and by `curl` with every
address in one process, over http and https, on loopback and over a link of
40 ms round trip; prints the times, the ratios to curl, the CPU per photo and
the connections nginx saw in each run. With --baseline, another build's
album_fetch_path runs in the same rounds.

The delayed link is harness.NamespaceLink (kernel TCP between two network
namespaces through vde2's wirefilter) when this runs as root with vde2, and
harness.DelayRelay on loopback otherwise. Installs nginx, vde2, wget and curl
when missing. Everything it starts it stops, also on failure.

    transport_bench.py BUILD_DIR [--baseline OTHER_BUILD_DIR] [--photos N] [--repeat R]
                       [--delay-ms D] [--links loopback,delayed]

e.g. bench/transport_bench.py build  (about 7 minutes; not run by ctest)
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

HTTP_PORT = 8080
HTTPS_PORT = 8443


def tools(build, baseline):
    program = os.path.join(build, "bench", "album_fetch_path")
    found = [("album job path", harness.program_command(program)),
             ("  without fsync", harness.program_command(program, "--no-fsync"))]
    if baseline:
        found.append(("old build", harness.program_command(os.path.join(baseline, "bench", "album_fetch_path"))))
    return found + [("wget -i", harness.wget_command), ("curl", harness.curl_command())]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--baseline", help="another build folder, timed in the same rounds")
    parser.add_argument("--photos", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--delay-ms", type=int, default=20, help="delay of each direction")
    parser.add_argument("--links", default="loopback,delayed", help="which of loopback,delayed to run")
    args = parser.parse_args()
    harness.install("nginx", "vde2", "wget", "curl", "iproute2", "openssl", "imagemagick")

    folder = tempfile.mkdtemp(prefix="vantoro-transport-")
    link = nginx = relay = None
    try:
        harness.make_site(folder, args.photos)
        ca = harness.trust_bundle(folder)
        if harness.NamespaceLink.available():
            link = harness.NamespaceLink(folder, args.delay_ms)
            nginx = harness.Nginx(folder, [(["%d" % HTTP_PORT, "%d ssl" % HTTPS_PORT], "")], link.server)
            places = [("loopback", "loopback", link.server, "127.0.0.1", {False: HTTP_PORT, True: HTTPS_PORT}),
                      ("delayed", "%d ms link, namespaces" % (2 * args.delay_ms), link.client,
                       harness.SERVER_ADDRESS, {False: HTTP_PORT, True: HTTPS_PORT})]
        else:
            ports = harness.free_ports(2)
            nginx = harness.Nginx(folder, [(["127.0.0.1:%d" % ports[0], "127.0.0.1:%d ssl" % ports[1]], "")])
            relay = harness.DelayRelay(ports, args.delay_ms)
            places = [("loopback", "loopback", None, "127.0.0.1", {False: ports[0], True: ports[1]}),
                      ("delayed", "%d ms link, relay" % (2 * args.delay_ms), None, "127.0.0.1",
                       {False: relay.ports[ports[0]], True: relay.ports[ports[1]]})]
        print("%d photos of about 150 KB from nginx, median of %d runs" % (args.photos, args.repeat))
        for kind, place, namespace, host, port in places:
            if kind not in args.links.split(","):
                continue
            for secure in (False, True):
                scheme = "https" if secure else "http"
                urls = ["%s://%s:%d/%d.jpg" % (scheme, host, port[secure], i) for i in range(1, args.photos + 1)]
                results = harness.measure(tools(args.build, args.baseline), urls, folder, nginx, args.repeat,
                                          ca if secure else None, namespace)
                harness.report("%s, %s" % (place, scheme), results, args.photos, ["curl", "old build"])
    finally:
        if relay:
            relay.close()
        if nginx:
            nginx.close()
        if link:
            link.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
