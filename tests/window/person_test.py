"""Starts the built program on an X display of its own and uses it as a person
would: types an address of the sample site into the address box, presses
Enter, and closes the window with Alt+F4. Screenshots land in the folder given
as second argument."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from album_person import Program, SessionBus, Site, XDisplay  # noqa: E402

PROGRAM = sys.argv.pop(1)
SHOTS = sys.argv.pop(1)


class PersonTest(unittest.TestCase):
    def test_type_an_address_press_enter_and_close(self):
        os.makedirs(SHOTS, exist_ok=True)
        site = Site()
        bus = SessionBus()
        program = Program(PROGRAM)
        try:
            with XDisplay() as display:
                program.start(display, bus)
                self.assertTrue(program.open_album(display, site, "a2"),
                                "the browser asked the site for the typed address")
                display.screenshot(os.path.join(SHOTS, "after-enter.png"))
                display.xdotool("key", "alt+F4")
                self.assertEqual(program.process.wait(15), 0)
        finally:
            program.remove()
            bus.close()
            site.close()


if __name__ == "__main__":
    unittest.main()
