"""The album person helpers under their former name, which the benchmarks in
bench/ import: the same objects as album_person and its imports."""

from album_person import Program, SessionBus, Site, site, wait_for_page, wait_until  # noqa: F401
from x_display import XDisplay as Desktop  # noqa: F401
