"""The menus as a user sees them, in the light and the dark theme: the Go menu opened with its
access key (Alt+G) on the real `tessary` binary, photographed into build/screenshots and checked
by its pixels (the menu is on screen, in the theme's colours)."""

from __future__ import annotations

from tests.support.desktop import wait_until
from tests.support.e2e import SCREENSHOTS, WINDOW_TIMEOUT, DesktopTestCase, page_loaded
from tests.support.pixels import Image

# Inside the Go menu once it has dropped down under its title, from the window's top-left corner.
MENU_AREA = (160, 60, 300, 110)


class MenuLook(DesktopTestCase):
    def test_the_go_menu_in_light_and_dark(self):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        self.site = self.start_site()
        for theme, env in (("light", {}), ("dark", {"GTK_THEME": "Adwaita:dark"})):
            with self.subTest(theme=theme):
                shell = self.launch(self.site.url("/chat"), **env)
                try:
                    self.look_at_the_go_menu(shell, theme)
                finally:
                    # One shell at a time: a second launch would only hand its page to the first.
                    self.end(shell)

    def look_at_the_go_menu(self, shell, theme):
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(page_loaded(self.site.url("/chat")), timeout=30)
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the main window active")
        frame = self.desktop.geometry(window)
        x, y, width, height = MENU_AREA

        def menu_area(path):
            self.desktop.screenshot(path)
            return Image.read(path).crop(frame.x + x, frame.y + y, width, height)

        def changed(area):
            return area if area.share_differing(before) > 0.02 else None

        before = menu_area(SCREENSHOTS / f"menu-closed-{theme}.png")
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "alt+g"])
        shot = SCREENSHOTS / f"menu-go-{theme}.png"
        # The menu is up once the area under its title has changed (on a white page in the light
        # theme, only its texts and edges do).
        after = wait_until(lambda: changed(menu_area(shot)), 10, "the Go menu on screen")
        # The menu's own background: pale in the light theme, dark in the dark one.
        dark = after.share_dark(limit=80)
        if theme == "dark":
            self.assertGreater(dark, 0.5, shot)
        else:
            self.assertLess(dark, 0.3, shot)
        self.desktop.run(["xdotool", "key", "Escape"])

if __name__ == "__main__":
    import unittest
    unittest.main()
