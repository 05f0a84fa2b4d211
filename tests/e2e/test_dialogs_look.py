"""The shell's own windows as a user sees them, in the light and the dark theme: the permission
prompt, the About window and an in-app pop-up, each photographed into build/screenshots and
checked by its pixels (the window is on screen, in the theme's colours). The shell runs with
GTK_THEME set, as a desktop in dark mode gives it.

Run from the project root:
  TESSARY_BIN=build/tessary TESSARY_SHELL_PROBE=build/tests/shell_probe \
    python3 -m unittest tests.e2e.test_dialogs_look"""

from __future__ import annotations

import json
import re
from pathlib import Path

from tests.support.desktop import wait_until
from tests.support.e2e import SCREENSHOTS, WINDOW_TIMEOUT, DesktopTestCase, page_loaded, probe_binary
from tests.support.pixels import Image

THEMES = {"light": {}, "dark": {"GTK_THEME": "Adwaita:dark"}}
TIMEOUT = 20.0


class DialogsLook(DesktopTestCase):
    def setUp(self):
        super().setUp()
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        self.site = self.start_site()

    def probe_shell(self, page: str, env: dict):
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": self.site.url(page),
                                                "TESSARY_TEST_MOCK_CAPTURE": "1", **env},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        return shell

    def photograph(self, window: int, name: str, region=None) -> Image:
        """The window's area of the screen (or `region` of it: x, y, width, height inside the
        window), kept as build/screenshots/<name>.png, once it has something drawn in it: a
        freshly mapped window may still be one flat colour."""
        path = SCREENSHOTS / f"{name}.png"

        def drawn():
            where = self.desktop.geometry(window)
            x, y, width, height = region or (0, 0, where.width, where.height)
            self.desktop.screenshot(path)
            area = Image.read(path).crop(where.x + x, where.y + y, width, height)
            # Text on a background: some pixels far from the rest.
            return area if 0.005 < area.share_dark(limit=90) < 0.995 else None
        return wait_until(drawn, 10, f"{name} drawn on screen")

    def assert_in_theme(self, area: Image, theme: str, name: str):
        """The theme's background: mostly dark in the dark theme, mostly pale in the light one."""
        dark = area.share_dark(limit=80)
        if theme == "dark":
            self.assertGreater(dark, 0.5, name)
        else:
            self.assertLess(dark, 0.3, name)

    def each_theme(self, look):
        for theme, env in THEMES.items():
            with self.subTest(theme=theme):
                look(theme, env)

    def test_the_permission_prompt_in_light_and_dark(self):
        def look(theme, env):
            # Each theme's prompt is asked afresh: the answer before is forgotten.
            (Path(self.desktop.env["XDG_STATE_HOME"]) / "tessary" / "permissions.json").unlink(missing_ok=True)
            shell = self.probe_shell("/permissions.html?ask=camera&as=main", env)
            try:
                prompt = shell.wait_for_window("^Permission Request$", WINDOW_TIMEOUT)
                name = f"permission-prompt-{theme}"
                self.assert_in_theme(self.photograph(prompt, name), theme, name)
                self.desktop.activate(prompt)
                wait_until(lambda: self.desktop.has_keys(prompt), 10, "the prompt to take focus")
                self.desktop.run(["xdotool", "key", "Escape"])
            finally:
                self.end(shell)
        self.each_theme(look)

    def test_about_in_light_and_dark(self):
        def look(theme, env):
            shell = self.launch(self.site.url("/chat"), **env)
            try:
                window = shell.wait_for_window("^Tessary$", WINDOW_TIMEOUT)
                shell.wait_for_log(page_loaded(self.site.url("/chat")), timeout=30)
                wait_until(lambda: self.desktop.has_keys(window), 10, "the main window to have the focus")
                # Alt+H opens the Help menu; its last item is About.
                self.desktop.run(["xdotool", "key", "--clearmodifiers", "alt+h"])
                self.desktop.run(["xdotool", "key", "Up", "Return"])
                about = shell.wait_for_window("^About Tessary$", WINDOW_TIMEOUT)
                name = f"about-{theme}"
                self.assert_in_theme(self.photograph(about, name), theme, name)
            finally:
                self.end(shell)
        self.each_theme(look)

    def test_a_popup_in_light_and_dark(self):
        """A pop-up is the site's page in a window of its own (the window manager draws its frame):
        a sign-in page that follows the desktop's colour scheme is dark on a dark desktop."""
        def look(theme, env):
            shell = self.probe_shell("/opener.html", env)
            try:
                shell.wait_for_log(re.escape("page loaded: http://127.0.0.1/opener.html"), timeout=WINDOW_TIMEOUT)
                url = self.site.url(f"/popup.html?name=look-{theme}&title=Sign in")
                script = f"window.__open({json.dumps('look-' + theme)}, {json.dumps(url)})"
                shell.send("eval " + script)
                popup = shell.wait_for_window("^Sign in \u2013 127\\.0\\.0\\.1$", WINDOW_TIMEOUT)
                name = f"popup-{theme}"
                self.assert_in_theme(self.photograph(popup, name), theme, name)
                loaded = self.site.wait_for_reports(1, TIMEOUT, lambda r: r.get("name") == f"look-{theme}"
                                                    and r.get("event") == "load")[-1]
                self.assertEqual(theme == "dark", loaded["dark"])
            finally:
                self.end(shell)
        self.each_theme(look)


if __name__ == "__main__":
    import unittest
    unittest.main()
