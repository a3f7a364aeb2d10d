#!/usr/bin/python3
"""Builds the Debian package from a copy of the source tree, as a packager
would, and checks its name. Usage: build_package.py SOURCE OUT VERSION
JOBS. The package lands in OUT as vantoro_VERSION_<arch>.deb; the copy is
built in OUT/src, so that nothing is written beside the source tree, with
JOBS compilers at once: the share of the cores that ctest counts for it.
package_contents_test.py checks what the package holds."""

import os
import shutil
import subprocess
import sys
import unittest

SOURCE, OUT, VERSION, JOBS = sys.argv[1:5]
del sys.argv[1:5]
ARCH = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                      text=True).stdout.strip()
DEB = os.path.join(OUT, f"vantoro_{VERSION}_{ARCH}.deb")


def copy_source(destination):
    """The source tree without version control and without build folders."""
    def ignore(folder, names):
        return [name for name in names
                if name == ".git" or os.path.exists(os.path.join(folder, name, "CMakeCache.txt"))]
    shutil.rmtree(destination, ignore_errors=True)
    shutil.copytree(SOURCE, destination, ignore=ignore, symlinks=True)


def field(name):
    return subprocess.run(["dpkg-deb", "-f", DEB, name], check=True, capture_output=True,
                          text=True).stdout.strip()


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(OUT, exist_ok=True)
        for leftover in os.listdir(OUT):
            if leftover.startswith("vantoro_"):
                os.unlink(os.path.join(OUT, leftover))
        source = os.path.join(OUT, "src")
        copy_source(source)
        # The debug symbols' package is left out: nothing here looks at it.
        # Nor at the debug information that the package's stripped program
        # drops, so the copy is compiled without it (-g changes no machine
        # code), which takes about a third off the compile.
        env = dict(os.environ, DEB_BUILD_OPTIONS=f"nocheck noddebs parallel={JOBS}",
                   DEB_CFLAGS_STRIP="-g", DEB_CXXFLAGS_STRIP="-g")
        # At a lower priority than the entries beside it, several of which
        # time what a person sees (the priority scripts/test.sh gives the
        # sanitizer build): the compilers take the cores they leave.
        subprocess.run(["nice", "-n", "2", "dpkg-buildpackage", "-us", "-uc", "-b"], cwd=source,
                       env=env, check=True, stdout=subprocess.DEVNULL)

    def test_the_package_is_named_by_version_and_architecture(self):
        self.assertTrue(os.path.isfile(DEB), DEB)
        self.assertEqual(field("Version"), VERSION)


if __name__ == "__main__":
    unittest.main()
