"""Find in page as the user sees it: the bar says where the search stands ("2 of 5", "No
matches"), Return and Shift+Return step through the matches with wrapping, its buttons do the
same, and Escape closes it. Screenshots in the light and the dark colour scheme are kept under
build/screenshots/ for a look by eye."""

from __future__ import annotations

from tests.support.desktop import wait_until
from tests.support.e2e import SCREENSHOTS, DesktopTestCase, page_loaded, shown_labels
from tests.support.pixels import Image

THEMES = {"light": "Adwaita", "dark": "Adwaita:dark"}
# The other matches' marks are WebKit's yellow; the current one is orange (red high, green in the
# middle, blue low), in both schemes. One match of "needle" is about 50 x 18 px.
CURRENT_MATCH_PIXELS = 400


def orange_pixels(image: Image) -> int:
    return sum(1 for i in range(0, len(image.data), 3)
               if image.data[i] >= 150 and 50 <= image.data[i + 1] <= 150 and image.data[i + 2] <= 80)


class FindBarTest(DesktopTestCase):
    def wait_for_state(self, shell, text: str):
        wait_until(lambda: text in shown_labels(shell), 10, f'the find bar saying "{text}"',
                   lambda: f"labels shown: {shown_labels(shell)}")

    def click(self, window: int, x: int, y: int):
        self.desktop.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"])

    def keys(self, *keys: str):
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys])

    def test_the_bar_counts_steps_and_closes_light(self):
        self.find_in_page("light")

    def test_the_bar_counts_steps_and_closes_dark(self):
        self.find_in_page("dark")

    def find_in_page(self, scheme: str):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        site = self.start_site()
        shell = self.launch_driven(site.url("/find.html"), GTK_THEME=THEMES[scheme])
        shell.wait_for_log(page_loaded(site.url("/find.html")), timeout=20)
        window = shell.wait_for_window()
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the main window's focus")
        shell.send("menu find")
        shell.wait_for_log("^done menu find$", timeout=10)
        self.desktop.run(["xdotool", "type", "--delay", "30", "needle"])
        self.wait_for_state(shell, "1 of 5")
        self.keys("Return")
        self.wait_for_state(shell, "2 of 5")
        shot = SCREENSHOTS / f"find-bar-{scheme}.png"
        self.desktop.run(["import", "-window", str(window), str(shot)])
        self.assertGreaterEqual(orange_pixels(Image.read(shot)), CURRENT_MATCH_PIXELS,
                                f"the current match does not stand out in {shot}")
        # The bar's buttons, from its right edge (the bar sits 8 px from the window's): next, then
        # previous.
        width = self.desktop.geometry(window).width
        self.click(window, width - 76, 60)
        self.wait_for_state(shell, "3 of 5")
        self.click(window, width - 116, 60)
        self.wait_for_state(shell, "2 of 5")
        self.keys("shift+Return")
        self.wait_for_state(shell, "1 of 5")
        self.keys("shift+Return")
        self.wait_for_state(shell, "5 of 5")
        self.keys("Return")
        self.wait_for_state(shell, "1 of 5")
        self.desktop.run(["xdotool", "type", "--delay", "30", "s"])
        self.wait_for_state(shell, "No matches")
        self.desktop.run(["import", "-window", str(window), str(SCREENSHOTS / f"find-bar-not-found-{scheme}.png")])
        self.keys("Escape")
        wait_until(lambda: "No matches" not in shown_labels(shell), 10, "the find bar to close")
        self.end(shell)

