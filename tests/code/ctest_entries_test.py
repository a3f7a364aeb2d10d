#!/usr/bin/python3
"""Every ctest entry of the build carries a label and the guard that fails a
skip or an empty run: an entry added with add_test alone would pass having
run nothing. Usage: ctest_entries_test.py BUILD_DIR."""

import json
import subprocess
import sys
import unittest

BUILD = sys.argv[1]
del sys.argv[1]


class CtestEntriesTest(unittest.TestCase):
    def test_every_entry_fails_on_a_skip_and_on_an_empty_run(self):
        listing = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"],
                                 capture_output=True, text=True, check=True, timeout=60)
        entries = json.loads(listing.stdout)["tests"]
        self.assertGreater(len(entries), 10)
        for entry in entries:
            with self.subTest(entry=entry["name"]):
                properties = {p["name"]: p["value"] for p in entry.get("properties", [])}
                self.assertTrue(properties.get("LABELS"))
                guard = "".join(properties.get("FAIL_REGULAR_EXPRESSION", []))
                self.assertIn("Ran 0 tests in ", guard)
                self.assertIn("\\[  SKIPPED \\]", guard)


if __name__ == "__main__":
    unittest.main()
