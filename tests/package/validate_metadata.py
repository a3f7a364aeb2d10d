#!/usr/bin/python3
"""The desktop entry and the AppStream metainfo pass their validators, and
the metainfo's release and the package's changelog name the project's
version. Usage: validate_metadata.py SOURCE VERSION."""

import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE, VERSION = sys.argv[1:3]
del sys.argv[1:3]
DESKTOP = os.path.join(SOURCE, "resources", "org.vantoro.Vantoro.desktop")
METAINFO = os.path.join(SOURCE, "resources", "org.vantoro.Vantoro.metainfo.xml")


class MetadataTest(unittest.TestCase):
    def test_validators_accept_the_desktop_entry_and_the_metainfo(self):
        for command in (["desktop-file-validate", DESKTOP],
                        ["appstreamcli", "validate", "--no-net", "--strict", METAINFO]):
            with self.subTest(command=command[0]):
                result = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotIn("error", result.stdout.lower())

    def test_release_and_changelog_name_the_project_version(self):
        component = ElementTree.parse(METAINFO).getroot()
        newest = component.find("releases/release")
        self.assertEqual(newest.get("version"), VERSION)
        with open(os.path.join(SOURCE, "debian", "changelog"), encoding="utf-8") as changelog:
            first = changelog.readline()
        self.assertEqual(re.match(r"vantoro \(([^)]+)\)", first).group(1), VERSION)

    def test_the_metainfo_launches_the_installed_desktop_entry(self):
        component = ElementTree.parse(METAINFO).getroot()
        self.assertEqual(component.findtext("launchable"), os.path.basename(DESKTOP))
        self.assertEqual(component.findtext("id"), "org.vantoro.Vantoro")
        languages = {summary.get("{http://www.w3.org/XML/1998/namespace}lang")
                     for summary in component.findall("summary")}
        self.assertEqual(languages, {None, "zh-CN"})


if __name__ == "__main__":
    unittest.main()
