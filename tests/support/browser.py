"""A recording default handler standing in for the user's browser: a desktop entry in the test
desktop's private XDG_DATA_HOME, made the default for the given types in its
XDG_CONFIG_HOME/mimeapps.list, whose command appends its argument to a file the test reads."""

from __future__ import annotations

from typing import Sequence

from tests.support.desktop import Desktop

# The schemes that may leave the shell, and the ones (and the file types) that must not reach
# any handler: registered for all of them, the recorder sees whatever the shell hands on.
EVERY_TYPE = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
              "x-scheme-handler/data", "x-scheme-handler/file", "x-scheme-handler/blob",
              "x-scheme-handler/javascript", "text/plain", "text/html", "application/octet-stream"]


class RecordingBrowser:
    def __init__(self, desktop: Desktop, types: Sequence[str] = EVERY_TYPE):
        self.record = desktop.root / "opened.txt"
        desktop.set_default_handler("recorder", f'printf "%s\\n" "$1" >> "{self.record}"\n', types)

    def opened_urls(self) -> list[str]:
        """What the desktop handed to the browser, in order."""
        try:
            return self.record.read_text().splitlines()
        except FileNotFoundError:
            return []
