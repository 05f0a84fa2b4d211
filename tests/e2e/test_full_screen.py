"""Full screen gives the page the whole screen: the menu bar goes while it lasts and comes back
after (F11, as in a browser). A screenshot of the full-screen window is kept for a look by eye."""

from __future__ import annotations

from tests.support.desktop import wait_until
from tests.support.e2e import SCREENSHOTS, DesktopTestCase, page_loaded, shown_labels

MENU_BAR = ["Tessary", "File", "Edit", "Go", "View", "Window", "Help"]


def menu_bar_shown(shell) -> list[str]:
    return [text for text in shown_labels(shell) if text in MENU_BAR]


class FullScreenTest(DesktopTestCase):
    def test_full_screen_gives_the_menu_bar_s_room_to_the_page(self):
        site = self.start_site()
        shell = self.launch_driven(site.url("/chat"))
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=20)
        window = shell.wait_for_window()
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the main window's focus")
        self.assertEqual(MENU_BAR, menu_bar_shown(shell))

        self.desktop.run(["xdotool", "key", "--clearmodifiers", "F11"])
        wait_until(lambda: not menu_bar_shown(shell), 10, "the menu bar to go", lambda: str(shown_labels(shell)))
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        self.desktop.screenshot(SCREENSHOTS / "full-screen.png")

        self.desktop.run(["xdotool", "key", "--clearmodifiers", "F11"])
        wait_until(lambda: menu_bar_shown(shell) == MENU_BAR, 10, "the menu bar to come back",
                   lambda: str(shown_labels(shell)))
        self.end(shell)
