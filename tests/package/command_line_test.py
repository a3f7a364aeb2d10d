#!/usr/bin/python3
"""The command line of the built program, without a display: --help,
--version, --album-folder and the errors. Usage: command_line_test.py PROGRAM VERSION."""

import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM, VERSION = sys.argv[1:3]
del sys.argv[1:3]


def run(*args, cwd=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # an answer on the terminal never needs one
    return subprocess.run([PROGRAM, *args], env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=30)


class CommandLineTest(unittest.TestCase):
    def test_help_and_version_answer_on_stdout(self):
        for args in (["--help"], ["-h"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0)
                self.assertIn("Usage:", result.stdout)
                self.assertIn("[ADDRESS]", result.stdout)
                self.assertIn("--version", result.stdout)
                # Run from the build tree, albums go beside the program.
                self.assertIn("Album folders go into " + os.path.dirname(PROGRAM), result.stdout)
        version = run("--version")
        self.assertEqual((version.returncode, version.stdout), (0, f"vantoro {VERSION}\n"))

    def test_the_album_folder_option_decides_where_albums_go(self):
        with tempfile.TemporaryDirectory() as folder:
            named = os.path.join(folder, "相册")
            cases = [(["--album-folder", named, "--help"], named),
                     (["--album-folder", "a/../saved//", "--help"], os.path.join(folder, "saved")),
                     (["--album-folder", "first", "--album-folder", "second", "--help"],
                      os.path.join(folder, "second"))]
            for args, root in cases:
                with self.subTest(args=args):
                    result = run(*args, cwd=folder)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("--album-folder=DIR", result.stdout)
                    self.assertIn(f"Album folders go into {root}\n", result.stdout)
            self.assertEqual(os.listdir(folder), [], "the folder is made when an album needs it")

    def test_unknown_options_and_extra_addresses_print_the_short_help_and_exit_2(self):
        for args in (["--bogus"], ["-x"], ["http://127.0.0.1/a", "http://127.0.0.1/b"],
                     ["--album-folder"], ["--album-folder="]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertIn("Usage: vantoro [OPTION...] [ADDRESS]", result.stderr)
                self.assertIn("vantoro --help", result.stderr)
                self.assertNotIn("--version", result.stderr, "the short form only")


if __name__ == "__main__":
    unittest.main()
