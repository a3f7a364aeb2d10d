#!/usr/bin/python3
"""Times 300 photos of about 150 KB (whole JPEGs) from nginx fetched by the
album job itself with photos in flight at once (parallel_fetch_path: an
AlbumJob beside a stand-in of the window, with its record, turns and host
pace, each photo's tries, sink and verdict) beside sequential curl
(every address in one process), `curl -Z --parallel-max 4` and `6`, and aria2c
(5 at once, its default), over http and https; once from a host that takes any
number of requests at once and once from one that takes a single request at
a time and answers 503 to the others (nginx limit_conn), where only the
program and sequential curl can fetch every photo. With --baseline, another
build's parallel_fetch_path runs in the same rounds. Every tool trusts the
system's certificate authorities plus the site's certificate, in one file, so
that each parses the store it would parse for a real host. Prints the times,
the ratios to the peers, the CPU per photo, the connections nginx saw, the
most requests it had under way at once and its 503s, then each target of
bench/README.md with the figures it compares.

The 40 ms link is harness.NamespaceLink (kernel TCP between two network
namespaces through vde2's wirefilter, 20 ms each way) when this runs as root
with vde2, which it installs; otherwise, or with `--rig relay`,
harness.DelayRelay on loopback, holding every chunk 20 ms in each direction.
`--links loopback` goes straight to nginx. The single-request host sends
through small socket buffers (and, over the relay, 64 KB at a time), so that
nginx holds each request while its answer crosses the link, for every tool
alike.

    parallel_bench.py BUILD_DIR [--baseline OTHER_BUILD_DIR] [--photos N] [--repeat R]
                      [--delay-ms D] [--links loopback,delayed] [--rig auto|namespaces|relay]
                      [--hosts free,single] [--folder DIR]

e.g. bench/parallel_bench.py build --baseline /tmp/base/build  (about 5 minutes; not run by ctest)
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# Bytes on their way at once in each answer from the single-request host.
WINDOW_BYTES = 64 * 1024
PROGRAM = "program"
BASELINE = "old build"


def tools(build, baseline, single):
    found = [(PROGRAM, harness.program_command(os.path.join(build, "bench", "parallel_fetch_path")))]
    if baseline:
        found.append((BASELINE, harness.program_command(os.path.join(baseline, "bench", "parallel_fetch_path"))))
    found.append(("curl", harness.curl_command()))
    if not single:  # they fail on the 503s
        found += [("curl -Z 4", harness.curl_command(4)), ("curl -Z 6", harness.curl_command(6)),
                  ("aria2c", harness.aria2c_command(5))]
    return found


def check_cpu_ms(build, folder, photos, rounds):
    """The whole-photo check's own CPU per photo on the site's photos, as
    `build`'s photo_check_path measures it."""
    said = subprocess.run([os.path.join(build, "bench", "photo_check_path"), os.path.join(folder, "www"),
                           str(photos), str(rounds)], check=True, capture_output=True, text=True).stdout
    return float(said.split()[-1])


def check(targets, what, value, peer_name, peer, limit, unit="x"):
    ratio = value / peer if peer else float("inf")
    passed = ratio <= limit if unit == "x" else value <= limit
    shown = "%.2fx %s (%.3f vs %.3f)" % (ratio, peer_name, value, peer) if unit == "x" else "%s %s" % (round(value, 3), unit)
    targets.append("  %-4s %-58s %s  (target ≤ %s%s)" % ("ok" if passed else "MISS", what, shown, limit,
                                                          "x" if unit == "x" else " " + unit))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--baseline", help="another build folder, timed in the same rounds")
    parser.add_argument("--photos", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--delay-ms", type=int, default=20, help="delay of each direction")
    parser.add_argument("--links", default="loopback,delayed", help="which of loopback,delayed to run")
    parser.add_argument("--rig", default="auto", choices=["auto", "namespaces", "relay"],
                        help="the 40 ms link: namespaces where root and vde2 are there (auto), or the relay")
    parser.add_argument("--hosts", default="free,single",
                        help="which of free (any number at once), single (one request at a time) to run")
    parser.add_argument("--folder", help="where the site and the saved photos go (default: the build folder)")
    args = parser.parse_args()
    harness.install("nginx", "curl", "aria2", "openssl", "vde2", "iproute2", "imagemagick")

    # Not /tmp: on a machine whose tests make and delete files there by the
    # thousand, a journal-less ext4 searches past every file deleted in the
    # last minutes for each file made after an fsync, a cost that only the
    # program, the one tool that syncs its photos, would pay.
    folder = tempfile.mkdtemp(prefix="vantoro-parallel-", dir=os.path.abspath(args.folder or args.build))
    nginx = relay = rig = None
    targets = []
    try:
        harness.make_site(folder, args.photos)
        ca = harness.trust_bundle(folder)
        if args.rig == "namespaces" or (args.rig == "auto" and harness.NamespaceLink.available()):
            rig = harness.NamespaceLink(folder, args.delay_ms)
            ports = [8080, 8443, 8081, 8444]  # free, free ssl, single, single ssl
            nginx = harness.Nginx(folder, [
                (["%d" % ports[0], "%d ssl" % ports[1]], ""),
                (["%d sndbuf=8k" % ports[2], "%d ssl sndbuf=8k" % ports[3]], "limit_conn single 1;")],
                rig.server)
            places = {"loopback": (rig.server, "127.0.0.1", ports),
                      "delayed": (rig.client, harness.SERVER_ADDRESS, ports)}
            through = "kernel TCP between namespaces"
        else:
            ports = harness.free_ports(4)
            nginx = harness.Nginx(folder, [
                (["127.0.0.1:%d" % ports[0], "127.0.0.1:%d ssl" % ports[1]], ""),
                (["127.0.0.1:%d sndbuf=8k" % ports[2], "127.0.0.1:%d ssl sndbuf=8k" % ports[3]],
                 "limit_conn single 1;")])
            # The single-request host's answers stay under way at nginx while
            # they cross the link, so that requests overlap there as they do
            # at the client and limit_conn sees them.
            relay = harness.DelayRelay(ports, args.delay_ms, {port: WINDOW_BYTES for port in ports[2:]})
            places = {"loopback": (None, "127.0.0.1", ports),
                      "delayed": (None, "127.0.0.1", [relay.ports[port] for port in ports])}
            through = "the relay"
        print("%d photos of about 150 KB from nginx, median of %d runs, %d ms link through %s" % (
            args.photos, args.repeat, 2 * args.delay_ms, through))
        for link in args.links.split(","):
            cpu = {}
            for single in [kind == "single" for kind in ("free", "single") if kind in args.hosts.split(",")]:
                for secure in (False, True):
                    namespace, host, link_ports = places[link]
                    port = link_ports[(2 if single else 0) + (1 if secure else 0)]
                    scheme = "https" if secure else "http"
                    urls = ["%s://%s:%d/%d.jpg" % (scheme, host, port, i) for i in range(1, args.photos + 1)]
                    results = harness.measure(tools(args.build, args.baseline, single), urls, folder, nginx,
                                              args.repeat, ca if secure else None, namespace)
                    place = link if link == "loopback" else "%d ms link through %s" % (2 * args.delay_ms, through)
                    label = "%s, %s, %s" % (place, scheme, "one request at a time, 503 otherwise" if single
                                            else "any number at once")
                    walls = harness.report(label, results, args.photos,
                                           ["curl", "curl -Z 4", "curl -Z 6", "aria2c", BASELINE])
                    print("  %-22s %s" % ("", results[PROGRAM][-1].said))
                    for name in results:
                        cpu[(name, single, secure)] = harness.cpu_per_photo_ms(results, name, args.photos)
                    judged = {PROGRAM: check_cpu_ms(args.build, folder, args.photos, args.repeat)}
                    # A build from before photo_check_path has the same check: this build's figure stands for it.
                    if args.baseline and os.path.exists(os.path.join(args.baseline, "bench", "photo_check_path")):
                        judged[BASELINE] = check_cpu_ms(args.baseline, folder, args.photos, args.repeat)
                    elif args.baseline:
                        judged[BASELINE] = judged[PROGRAM]
                    for name, check_ms in judged.items():
                        rest = cpu[(name, single, secure)] - check_ms
                        print("  %-22s CPU %6.3f ms/photo less the whole-photo check (%.3f ms/photo): %.3f ms/photo, %s"
                              % (name, cpu[(name, single, secure)], check_ms, rest, "  ".join(
                                  "%.2fx %s" % (rest / cpu[(peer, single, secure)], peer)
                                  for peer in ("curl", "curl -Z 6") if (peer, single, secure) in cpu)))
                        cpu[(name + " less check", single, secure)] = rest
                    if link != "delayed":
                        continue
                    what = "%s %s:" % (scheme, "single" if single else "free")
                    if single:
                        check(targets, what + " wall beside sequential curl", walls[PROGRAM], "curl", walls["curl"], 1.2)
                        continue
                    check(targets, what + " wall beside curl -Z 6", walls[PROGRAM], "curl -Z 6", walls["curl -Z 6"], 1.0)
                    check(targets, what + " wall beside curl -Z 4", walls[PROGRAM], "curl -Z 4", walls["curl -Z 4"], 0.85)
                    check(targets, what + " wall beside aria2c", walls[PROGRAM], "aria2c", walls["aria2c"], 1.0)
                    connections = max(r.served.connections for r in results[PROGRAM])
                    check(targets, what + " connections", connections, "", 0, 6, "connections")
                    for peer in ("curl", "curl -Z 6"):
                        check(targets, what + " CPU per photo beside " + peer, cpu[(PROGRAM, False, secure)], peer,
                              cpu[(peer, False, secure)], 2.0)
                    for peer in ("curl", "curl -Z 6"):
                        check(targets, what + " CPU per photo less the check beside " + peer,
                              cpu[(PROGRAM + " less check", False, secure)], peer, cpu[(peer, False, secure)], 2.0)
            if link == "delayed" and (PROGRAM, False, True) in cpu:
                for name in (PROGRAM, BASELINE, "curl", "curl -Z 6"):
                    if (name, False, True) in cpu:
                        print("  https - http CPU per photo, %-12s %.3f ms" % (
                            name, cpu[(name, False, True)] - cpu[(name, False, False)]))
                check(targets, "https - http CPU per photo", cpu[(PROGRAM, False, True)] - cpu[(PROGRAM, False, False)],
                      "", 0, 1.0, "ms")
        if targets:
            print("targets (40 ms link):")
            print("\n".join(targets))
    finally:
        if relay:
            relay.close()
        if nginx:
            nginx.close()
        if rig:
            rig.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
