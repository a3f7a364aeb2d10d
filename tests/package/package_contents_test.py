#!/usr/bin/python3
"""What the Debian package that build_package.py built holds: its files,
its dependencies and lintian's verdict. Usage: package_contents_test.py OUT
VERSION, with the package in OUT as vantoro_VERSION_<arch>.deb."""

import os
import subprocess
import sys
import unittest

OUT, VERSION = sys.argv[1:3]
del sys.argv[1:3]
ARCH = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                      text=True).stdout.strip()
DEB = os.path.join(OUT, f"vantoro_{VERSION}_{ARCH}.deb")


def field(name):
    return subprocess.run(["dpkg-deb", "-f", DEB, name], check=True, capture_output=True,
                          text=True).stdout.strip()


class PackageContentsTest(unittest.TestCase):
    def test_installs_into_usr_with_desktop_files(self):
        listing = subprocess.run(["dpkg-deb", "-c", DEB], check=True, capture_output=True,
                                 text=True).stdout
        paths = {line.split()[-1].lstrip(".") for line in listing.splitlines()}
        for path in ["/usr/bin/vantoro",
                     "/usr/share/applications/org.vantoro.Vantoro.desktop",
                     "/usr/share/metainfo/org.vantoro.Vantoro.metainfo.xml",
                     "/usr/share/icons/hicolor/48x48/apps/org.vantoro.Vantoro.png",
                     "/usr/share/doc/vantoro/copyright"]:
            self.assertIn(path, paths)
        self.assertFalse([path for path in paths if path.startswith("/usr/local")])

    def test_depends_on_the_libraries_it_links_and_recommends_a_cjk_font(self):
        depends = field("Depends")
        for library in ["libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4"]:
            self.assertIn(library, depends)
        self.assertIn("fonts-wqy-microhei", field("Recommends"))

    def test_lintian_reports_no_error(self):
        lintian = subprocess.run(["lintian", "--fail-on", "error", DEB], capture_output=True,
                                 text=True)
        self.assertEqual(lintian.returncode, 0, lintian.stdout + lintian.stderr)


if __name__ == "__main__":
    unittest.main()
