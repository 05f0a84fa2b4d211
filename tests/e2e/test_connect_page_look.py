"""The connect page's offline panel as the user sees it, in the light and the dark colour
scheme: screenshots of the real window under Xvfb, kept under build/screenshots/ for a look by
eye, and checked for the page's colours."""

from __future__ import annotations

import re
from pathlib import Path

from tests.support.desktop import wait_until
from tests.support.e2e import DesktopTestCase, connect_warning

SCREENSHOTS = Path(__file__).resolve().parents[2] / "build" / "screenshots"

SCHEMES = {
    # GTK_THEME picks the colour scheme the web view reports to the page.
    "light": {"theme": "Adwaita", "background": (0xff, 0xff, 0xff), "button": (0x11, 0x11, 0x13)},
    "dark": {"theme": "Adwaita:dark", "background": (0x0a, 0x0a, 0x0a), "button": (0xf5, 0xf5, 0xf5)},
}
# The button is about 110 x 38 px; anything near that many pixels of its colour means it shows.
BUTTON_PIXELS = 2000


def histogram(desktop, window: int, path: Path) -> dict[tuple[int, int, int], int]:
    desktop.run(["import", "-window", str(window), str(path)])
    text = desktop.run(["convert", str(path), "-alpha", "off", "-format", "%c", "histogram:info:-"]).stdout
    counts = {}
    for match in re.finditer(r"^\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", text, re.MULTILINE):
        counts[(int(match[2]), int(match[3]), int(match[4]))] = int(match[1])
    return counts


class ConnectPageLookTest(DesktopTestCase):
    def test_offline_panel_in_both_schemes(self):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        for name, scheme in SCHEMES.items():
            with self.subTest(scheme=name):
                url = self.unreachable_url()
                shell = self.launch(url, GTK_THEME=scheme["theme"])
                window = shell.wait_for_window()
                shell.wait_for_log(connect_warning(re.match(r"http://[^/]+", url)[0]), timeout=15)
                shot = SCREENSHOTS / f"connect-offline-{name}.png"

                def offline_panel_drawn():
                    counts = histogram(self.desktop, window, shot)
                    return counts if counts.get(scheme["button"], 0) >= BUTTON_PIXELS else None

                counts = wait_until(offline_panel_drawn, 20, f"the offline panel's button ({name})")
                background, _ = max(counts.items(), key=lambda item: item[1])
                self.assertEqual(scheme["background"], background)
                self.end(shell)
