#!/usr/bin/python3
"""The desktop entry and the AppStream metainfo pass their validators, the
desktop entry hands an address it is opened with to the program, and the
metainfo's release and the package's changelog name the project's version.
Usage: validate_metadata.py SOURCE VERSION."""

import os
import re
import subprocess
import sys
import tempfile
import time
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

    def test_the_desktop_entry_hands_the_address_it_opens_to_the_program(self):
        # GIO launches the entry as a desktop does, a stand-in `vantoro` on
        # PATH noting the arguments it was given.
        with tempfile.TemporaryDirectory() as folder:
            noted = os.path.join(folder, "arguments")
            stand_in = os.path.join(folder, "vantoro")
            with open(stand_in, "w", encoding="utf-8") as script:
                script.write(f"#!/bin/sh\nfor a; do echo \"$a\"; done > {noted}.part\n"
                             f"mv {noted}.part {noted}\n")
            os.chmod(stand_in, 0o755)
            env = dict(os.environ, PATH=f"{folder}:/usr/bin:/bin")
            env.pop("DISPLAY", None)
            for address, arguments in (("http://127.0.0.1:8080/10001/album/a2?a=1&b=2",
                                        ["http://127.0.0.1:8080/10001/album/a2?a=1&b=2"]),
                                       (None, [])):
                with self.subTest(address=address):
                    if os.path.exists(noted):
                        os.unlink(noted)
                    subprocess.run(["gio", "launch", DESKTOP] + ([address] if address else []),
                                   env=env, check=True, timeout=30)
                    deadline = time.monotonic() + 10
                    while not os.path.exists(noted) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    with open(noted, encoding="utf-8") as given:
                        self.assertEqual(given.read().splitlines(), arguments)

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
