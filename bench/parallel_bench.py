#!/usr/bin/python3
"""Times 300 photos of about 150 KB from nginx fetched by the album job's
fetch path with photos in flight at once (parallel_fetch_path: the job's own
turns and host pace, StartFetch on the main loop) beside sequential curl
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

The 40 ms link is harness.DelayRelay on loopback, holding every chunk 20 ms
in each direction; `--delay-ms 0` runs it undelayed, and `--links loopback`
straight to nginx. Answers of the single-request host go through it 64 KB at
a time and through small socket buffers, so that nginx holds each request
while its answer crosses the link, for every tool alike.

    parallel_bench.py BUILD_DIR [--baseline OTHER_BUILD_DIR] [--photos N] [--repeat R]
                      [--delay-ms D] [--links loopback,delayed]

e.g. bench/parallel_bench.py build --baseline /tmp/base/build  (about 5 minutes; not run by ctest)
"""

import argparse
import os
import shutil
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
    args = parser.parse_args()
    harness.install("nginx", "curl", "aria2", "openssl")

    folder = tempfile.mkdtemp(prefix="vantoro-parallel-")
    nginx = relay = None
    targets = []
    try:
        harness.make_site(folder, args.photos)
        ca = harness.trust_bundle(folder)
        ports = harness.free_ports(4)  # free, free ssl, single, single ssl
        nginx = harness.Nginx(folder, [
            (["127.0.0.1:%d" % ports[0], "127.0.0.1:%d ssl" % ports[1]], ""),
            (["127.0.0.1:%d sndbuf=8k" % ports[2], "127.0.0.1:%d ssl sndbuf=8k" % ports[3]], "limit_conn single 1;")])
        # The single-request host's answers stay under way at nginx while
        # they cross the link, so that requests overlap there as they do at
        # the client and limit_conn sees them.
        relay = harness.DelayRelay(ports, args.delay_ms, {port: WINDOW_BYTES for port in ports[2:]})
        print("%d photos of about 150 KB from nginx, median of %d runs, %d ms link through the relay" % (
            args.photos, args.repeat, 2 * args.delay_ms))
        for link in args.links.split(","):
            cpu = {}
            for single in (False, True):
                for secure in (False, True):
                    port = ports[(2 if single else 0) + (1 if secure else 0)]
                    if link == "delayed":
                        port = relay.ports[port]
                    scheme = "https" if secure else "http"
                    urls = ["%s://127.0.0.1:%d/%d.jpg" % (scheme, port, i) for i in range(1, args.photos + 1)]
                    results = harness.measure(tools(args.build, args.baseline, single), urls, folder, nginx,
                                              args.repeat, ca if secure else None)
                    place = link if link == "loopback" else "%d ms link" % (2 * args.delay_ms)
                    label = "%s, %s, %s" % (place, scheme, "one request at a time, 503 otherwise" if single
                                            else "any number at once")
                    walls = harness.report(label, results, args.photos,
                                           ["curl", "curl -Z 4", "curl -Z 6", "aria2c", BASELINE])
                    print("  %-22s %s" % ("", results[PROGRAM][-1].said))
                    for name in results:
                        cpu[(name, single, secure)] = harness.cpu_per_photo_ms(results, name, args.photos)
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
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
