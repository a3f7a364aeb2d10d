#!/usr/bin/python3
"""scripts/sample-run.sh, which `scripts/run.sh --sample` ends in: the sample
site answers on a loopback port, the program opens its profile page, and
the site is gone once the program's window is closed.
Usage: sample_run_test.py PROGRAM SAMPLE_RUN_SCRIPT."""

import os
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session_bus import SessionBus  # noqa: E402
from x_display import XDisplay, home_variables, wait_until, wait_until_home_unused  # noqa: E402

PROGRAM = sys.argv.pop(1)
SCRIPT = sys.argv.pop(1)

# Straight to loopback: a proxy of the environment must not answer for the site.
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def answers(address):
    try:
        with DIRECT.open(address, timeout=5) as response:
            return response.status == 200 and b"/album/" in response.read()
    except (urllib.error.URLError, ConnectionError, OSError):
        return False


class SampleRunTest(unittest.TestCase):
    def test_the_site_runs_while_the_program_runs_and_stops_with_it(self):
        with tempfile.TemporaryDirectory() as home, XDisplay() as display:
            bus = SessionBus()
            try:
                env = dict(display.env, **home_variables(home), NO_AT_BRIDGE="1",
                           DBUS_SESSION_BUS_ADDRESS=bus.address)
                run = subprocess.Popen(["bash", SCRIPT, PROGRAM], env=env, text=True,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    line = run.stdout.readline()
                    self.assertRegex(line, r"^Sample album site: http://127\.0\.0\.1:\d+/ ")
                    profile = line.split()[3] + "10001/profile"
                    self.assertTrue(answers(profile), "the site answers " + profile)
                    window = display.find_window("^Vantoro", timeout=60)
                    program = subprocess.run(["pgrep", "-P", str(run.pid), "-x", "vantoro"],
                                             capture_output=True, text=True).stdout.split()
                    self.assertEqual(len(program), 1, "the program runs under the script")
                    with open(f"/proc/{program[0]}/cmdline", "rb") as cmdline:
                        self.assertIn(profile.encode(), cmdline.read().split(b"\0"))

                    display.xdotool("windowactivate", "--sync", window)
                    display.xdotool("key", "alt+F4")
                    self.assertEqual(run.wait(20), 0)
                    self.assertTrue(wait_until(lambda: not answers(profile), timeout=5),
                                    "the site stopped with the program")
                finally:
                    if run.poll() is None:
                        run.kill()
                        run.wait()
            finally:
                bus.close()
                self.assertTrue(wait_until_home_unused(home), "the program's processes ended")


if __name__ == "__main__":
    unittest.main()
