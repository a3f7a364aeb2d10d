"""Starts the built program on a desktop of its own and uses it as a person
would: types an address into the address box, presses Enter, and closes the
window with Alt+F4. Screenshots land in the folder given as second argument."""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from desktop import Desktop, home_in, wait_until  # noqa: E402

PROGRAM = sys.argv.pop(1)
SHOTS = sys.argv.pop(1)


class PageServer(http.server.ThreadingHTTPServer):
    def __init__(self):
        self.paths = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):
                self.paths.append(handler.path)
                body = "<html><body><h1>第一页 {}</h1></body></html>".format(handler.path).encode()
                handler.send_response(200)
                handler.send_header("Content-Type", "text/html; charset=utf-8")
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body)

            def log_message(handler, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)


class PersonTest(unittest.TestCase):
    def test_type_an_address_press_enter_and_close(self):
        os.makedirs(SHOTS, exist_ok=True)
        server = PageServer()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        address = "http://127.0.0.1:{}/typed/page".format(server.server_address[1])
        folder = tempfile.mkdtemp(prefix="vantoro-person-")
        program = os.path.join(folder, "vantoro")
        shutil.copy2(PROGRAM, program)
        with Desktop() as desktop:
            app = subprocess.Popen([program], cwd=folder, env=dict(desktop.env, **home_in(folder)),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = desktop.find_window("^Vantoro", pid=app.pid)
                desktop.xdotool("mousemove", "--window", window, "300", "14", "click", "1")
                desktop.xdotool("key", "ctrl+a")
                desktop.xdotool("type", "--delay", "5", address)
                desktop.xdotool("key", "Return")
                self.assertTrue(wait_until(lambda: "/typed/page" in server.paths),
                                "the browser asked the server for the typed address")
                wait_until(lambda: False, timeout=1.5)
                desktop.screenshot(os.path.join(SHOTS, "after-enter.png"))
                desktop.xdotool("key", "alt+F4")
                self.assertEqual(app.wait(15), 0)
            finally:
                if app.poll() is None:
                    app.kill()
        server.shutdown()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
