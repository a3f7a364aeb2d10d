#!/usr/bin/python3
"""`check-code.sh loops` and `check-code.sh layers` on a small tree shaped
like the program's: the clean tree passes, and each planted fault fails
with its file named. Usage: code_checks_test.py CHECK_SCRIPT."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv[1]
del sys.argv[1]

CLEAN = {
    "platform/MainLoop.cpp": (
        '#include "platform/MainLoop.h"\n#include <glib.h>\n'
        "namespace platform {\n"
        "void RunMainLoop() {\n  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);\n"
        "  g_main_loop_run(loop);\n  g_main_loop_unref(loop);\n}\n"
        "void QuitMainLoop() { gtk_main_quit(); }\n}  // namespace platform\n"),
    "platform/Window.cpp": '#include <gtk/gtk.h>\n#include "http/HttpFetch.h"\n',
    "platform/WholeImage.cpp": "#include <jpeglib.h>\n#include <webp/decode.h>\n#include <libheif/heif.h>\n",
    "app/window/MainForm.cpp": (
        '#include "app/window/MainForm.h"\n#include "platform/Window.h"\n#include "http/HttpFetch.h"\n'
        '#include "text/AsciiCase.h"\n#include <string>\n#include "app/job/AlbumQueue.h"\n'
        '#include "app/page/AlbumClick.h"\n#include "app/photo/PhotoDownload.h"\n'
        '#include "app/album/AlbumFolder.h"\n'
        "// Never g_main_context_iteration here: the one loop dispatches.\n"
        "int ProcessPendingEventsCount = 0;\n"),
    # Every arrow the map draws between the rooms of app/.
    "app/job/AlbumJob.cpp": (
        '#include "app/job/AlbumJob.h"\n#include "app/page/AlbumPage.h"\n'
        '#include "app/photo/PhotoDownload.h"\n#include "app/album/AlbumUpdate.h"\n'),
    "app/page/AlbumClick.cpp": '#include "app/page/AlbumClick.h"\n#include "app/album/AlbumFolder.h"\n',
    "app/photo/PhotoSink.h": '#include "app/photo/PhotoVerdict.h"\n#include "http/HttpFetch.h"\n',
    "app/album/AlbumRecord.cpp": '#include "app/album/AlbumRecord.h"\n#include "platform/Files.h"\n',
    "app/main.cpp": '#include "app/window/MainForm.h"\n#include "app/album/AlbumLocation.h"\n',
    "http/HttpClient.cpp": (
        '#include <curl/curl.h>\n#include "base/Clock.h"\n#include "http/HttpClient.h"\n'
        '#include "text/AsciiCase.h"\n'),
    "text/AsciiCase.h": "#include <string_view>\n",
    "base/Clock.h": "#include <chrono>\n",
}

# (check, file, line added, what the finding names)
PLANTS = [
    ("loops", "app/job/AlbumQueue.cpp", "void Wait() { g_main_context_iteration(nullptr, TRUE); }", "app/job/AlbumQueue.cpp:1"),
    ("loops", "app/job/AlbumJob.cpp", "  while (gtk_events_pending()) gtk_main_iteration();", "app/job/AlbumJob.cpp"),
    ("loops", "platform/MessageBox.cpp", "  gtk_dialog_run(GTK_DIALOG(dialog));", "platform/MessageBox.cpp"),
    ("loops", "platform/Toolkit.cpp", "gtk_main();", "platform/Toolkit.cpp"),
    ("loops", "http/HttpFetch.cpp", "  platform::DispatchEventsUntil(done, 1000);", "http/HttpFetch.cpp"),
    ("loops", "app/photo/PhotoDownload.cpp", "  platform::WaitLettingEventsRun(ms, stop);", "app/photo/PhotoDownload.cpp"),
    ("loops", "app/page/AlbumPage.cpp", "  platform::ProcessPendingEvents();", "app/page/AlbumPage.cpp"),
    ("loops", "platform/Events.h", "bool gtk_main_iteration_do(bool);", "platform/Events.h"),
    # A second loop in the file of the one loop, outside RunMainLoop.
    ("loops", "platform/MainLoop.cpp", "void Nested(GMainLoop* l) { g_main_loop_run(l); }", "platform/MainLoop.cpp:11"),
    ("layers", "app/window/CommandLine.cpp", "#include <glib.h>", "app/window/CommandLine.cpp"),
    ("layers", "app/photo/Fetch.cpp", "#include <curl/curl.h>", "app/photo/Fetch.cpp"),
    ("layers", "app/page/View.h", "#include <webkit2/webkit2.h>", "app/page/View.h"),
    ("layers", "app/main.cpp", "#  include <gio/gio.h>", "app/main.cpp"),
    ("layers", "http/HeaderBlock.cpp", '#include "platform/AsciiCase.h"', "http/HeaderBlock.cpp"),
    ("layers", "http/HttpFetch.cpp", "#include <glib.h>", "http/HttpFetch.cpp"),
    ("layers", "text/Case.h", '#include "platform/Gbk.h"', "text/Case.h"),
    ("layers", "base/Clock.h", '#include "text/AsciiCase.h"', "base/Clock.h"),
    ("layers", "base/Clock.h", "#include <glib.h>", "base/Clock.h"),
    # The image decoders' headers belong to platform/ alone.
    ("layers", "app/photo/PhotoVerdict.cpp", "#include <jpeglib.h>", "app/photo/PhotoVerdict.cpp"),
    ("layers", "app/photo/PhotoSink.cpp", "#include <webp/decode.h>", "app/photo/PhotoSink.cpp"),
    ("layers", "http/HttpClient.cpp", "#include <png.h>", "http/HttpClient.cpp"),
    # Includes against the arrows between the rooms of app/.
    ("layers", "app/job/AlbumJob.cpp", '#include "app/window/MainForm.h"', "app/job/AlbumJob.cpp:5"),
    ("layers", "app/page/AlbumClick.cpp", '#include "app/job/AlbumQueue.h"', "app/page/AlbumClick.cpp:3"),
    ("layers", "app/page/AutoScroll.cpp", '#  include "app/window/JobWindow.h"', "app/page/AutoScroll.cpp"),
    ("layers", "app/photo/PhotoSink.h", '#include "app/album/AlbumRecord.h"', "app/photo/PhotoSink.h"),
    ("layers", "app/album/AlbumRecord.cpp", '#include "app/photo/HttpDate.h"', "app/album/AlbumRecord.cpp"),
    ("layers", "app/album/AlbumRecord.cpp", '#include "app/page/AlbumPage.h"', "app/album/AlbumRecord.cpp"),
    # A room the map does not name has no arrows.
    ("layers", "app/misc/Helper.cpp", '#include "app/album/AlbumFolder.h"', "app/misc/Helper.cpp"),
]


class CodeChecksTest(unittest.TestCase):
    def run_check(self, check, plant=None):
        with tempfile.TemporaryDirectory() as root:
            files = dict(CLEAN)
            if plant:
                path, line = plant
                files[path] = files.get(path, "") + line + "\n"
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            return subprocess.run(["bash", SCRIPT, check, root], capture_output=True, text=True,
                                  timeout=60)

    def test_the_clean_tree_passes_both_checks(self):
        for check in ("loops", "layers"):
            with self.subTest(check=check):
                result = self.run_check(check)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_planted_fault_fails_its_check_and_names_the_place(self):
        for check, path, line, named in PLANTS:
            with self.subTest(check=check, line=line):
                result = self.run_check(check, (path, line))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(named, result.stdout)


if __name__ == "__main__":
    unittest.main()
