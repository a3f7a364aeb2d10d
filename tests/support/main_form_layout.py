"""Where the main window's controls sit, as (x, y) in its client area, for
scripts that click them with xdotool. The rectangles follow the layout rule of
app/window/MainForm.cpp (OnFormCreated, OnFormResized) at the client size the window
starts with; a change there is a change here."""

CLIENT_WIDTH, CLIENT_HEIGHT = 790, 461

# (left, top, width, height) of each control.
ADDRESS_BOX_RECT = (2, 2, CLIENT_WIDTH - 4, 25)
WEB_VIEW_RECT = (0, 30, CLIENT_WIDTH, CLIENT_HEIGHT - 100)
PARSE_BUTTON_RECT = (10, CLIENT_HEIGHT - 65, 80, 40)
OPEN_FOLDER_CHECK_RECT = (100, CLIENT_HEIGHT - 65, 110, 20)
AUTO_DOWNLOAD_CHECK_RECT = (100, CLIENT_HEIGHT - 45, 110, 20)
AUTO_SCROLL_CHECK_RECT = (220, CLIENT_HEIGHT - 65, 110, 20)
SAVE_ALL_BUTTON_RECT = (340, CLIENT_HEIGHT - 65, 100, 40)


def centre(rect):
    left, top, width, height = rect
    return left + width // 2, top + height // 2


def check_mark(rect):
    """The check box's mark at its left end, which a click toggles whatever
    the width of the label beside it."""
    left, top, _, height = rect
    return left + 15, top + height // 2


ADDRESS_BOX = centre(ADDRESS_BOX_RECT)
WEB_VIEW = centre(WEB_VIEW_RECT)
PARSE_BUTTON = centre(PARSE_BUTTON_RECT)
SAVE_ALL_BUTTON = centre(SAVE_ALL_BUTTON_RECT)
OPEN_FOLDER_CHECK = check_mark(OPEN_FOLDER_CHECK_RECT)
AUTO_DOWNLOAD_CHECK = check_mark(AUTO_DOWNLOAD_CHECK_RECT)
AUTO_SCROLL_CHECK = check_mark(AUTO_SCROLL_CHECK_RECT)
