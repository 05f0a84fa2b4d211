"""The Preferences window end to end, on stock openbox: opened with Ctrl+Comma, driven by its
access keys (Alt+letter) with real key events (xdotool), as a keyboard user drives it. A new
quick chat key opens the panel and the old one does nothing; closing the main window can be made
to quit; a removed site permission is asked again. Each change holds after a restart: the
settings file in the test's private XDG folders carries it. A screenshot of the window is kept
under build/screenshots.

Run from the project root:
  TESSARY_BIN=build/tessary TESSARY_SHELL_PROBE=build/tests/shell_probe \
    python3 -m unittest tests.e2e.test_preferences"""

from __future__ import annotations

import json
import re
from pathlib import Path

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import SCREENSHOTS, WINDOW_TIMEOUT, DesktopTestCase, page_loaded, probe_binary

ROOT = "tessary_desktop_lib"
MAIN = "^Tessary$"
PANEL = "^Ask Tessary$"
PREFERENCES = "^Preferences$"
TIMEOUT = 20.0


def in_force(text: str) -> str:
    return log_line("info", ROOT, re.escape("quick chat shortcut: " + text) + "$")


class Preferences(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.site = self.start_site()

    def settings(self) -> dict:
        path = self.desktop.config_home / "tessary" / "settings.json"
        return json.loads(path.read_text()) if path.exists() else {}

    def key(self, *keys: str):
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys])

    def start(self):
        shell = self.launch(self.site.url("/chat"))
        main = shell.wait_for_window(MAIN, WINDOW_TIMEOUT)
        shell.wait_for_log(page_loaded(self.site.url("/chat")), timeout=30)
        wait_until(lambda: self.desktop.has_keys(main), TIMEOUT, "the main window to have the focus")
        return shell, main

    def open_preferences(self, shell) -> int:
        self.key("ctrl+comma")
        window = shell.wait_for_window(PREFERENCES, WINDOW_TIMEOUT)
        wait_until(lambda: self.desktop.has_keys(window), TIMEOUT, "the Preferences window to have the focus")
        return window

    def close_preferences(self, shell, window: int, main: int):
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", TIMEOUT)
        self.desktop.activate(main)
        wait_until(lambda: self.desktop.has_keys(main), TIMEOUT, "the focus back on the main window")

    def panel_toggles_with(self, shell, main: int, new: str, old: str):
        """`old` does nothing: pressed first, it would show the panel that `new` then hides."""
        self.key(old)
        self.key(new)
        panel = shell.wait_for_window(PANEL, TIMEOUT)
        wait_until(lambda: self.desktop.has_keys(panel), TIMEOUT, "the panel to have the focus")
        self.key(new)
        shell.wait_for_map_state(panel, "IsUnMapped", TIMEOUT)
        wait_until(lambda: self.desktop.has_keys(main), TIMEOUT, "the focus back on the main window")

    def test_a_recorded_shortcut_replaces_the_old_one_and_holds_after_a_restart(self):
        shell, main = self.start()
        shell.wait_for_log(in_force("Ctrl+Alt+Space"), TIMEOUT)
        window = self.open_preferences(shell)
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        self.desktop.screenshot(SCREENSHOTS / "preferences.png")
        # Alt+S presses the shortcut's button, which records the next key combination.
        self.key("alt+s")
        self.key("ctrl+shift+F9")
        shell.wait_for_log(in_force("Ctrl+Shift+F9"), TIMEOUT)
        self.assertIn(self.settings().get("shortcut"), ("<Primary><Shift>F9", "<Shift><Control>F9", "<Control><Shift>F9"))
        self.close_preferences(shell, window, main)
        self.panel_toggles_with(shell, main, new="ctrl+shift+F9", old="ctrl+alt+space")
        self.assertEqual(0, self.end(shell))

        again, main = self.start()
        again.wait_for_log(in_force("Ctrl+Shift+F9"), TIMEOUT)
        self.panel_toggles_with(again, main, new="ctrl+shift+F9", old="ctrl+alt+space")

    def test_closing_the_window_can_be_made_to_quit_and_stays_so(self):
        shell, main = self.start()
        window = self.open_preferences(shell)
        self.key("alt+q")
        wait_until(lambda: self.settings().get("on_close") == "quit", TIMEOUT, "the setting stored",
                   lambda: str(self.settings()))
        self.close_preferences(shell, window, main)
        self.desktop.close_window(main)
        self.assertEqual(0, shell.wait_exit(TIMEOUT))

        again, main = self.start()
        self.desktop.close_window(main)
        self.assertEqual(0, again.wait_exit(TIMEOUT))

    def test_the_chosen_spelling_languages_are_used_from_the_start(self):
        """The test desktop's locale (C) has no dictionary; the one chosen is used all the same,
        and the window lists the installed dictionaries (scripts/install-deps installs en_US)."""
        folder = self.desktop.config_home / "tessary"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "settings.json").write_text(json.dumps({"spelling_languages": ["en_US"]}))
        shell, main = self.start()
        shell.wait_for_log(log_line("info", ROOT, re.escape("spell checking in en_US") + "$"), TIMEOUT)
        window = self.open_preferences(shell)
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        self.desktop.screenshot(SCREENSHOTS / "preferences-spelling.png")
        self.close_preferences(shell, window, main)

    def test_a_removed_permission_is_asked_again(self):
        page = self.site.url("/permissions.html?ask=camera&as=main")
        state = Path(self.desktop.env["XDG_STATE_HOME"]) / "tessary"
        state.mkdir(parents=True, exist_ok=True)
        (state / "permissions.json").write_text(json.dumps(
            {"version": 1, "origins": {self.site.origin: {"camera": "deny"}}}))
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": page, "TESSARY_TEST_MOCK_CAPTURE": "1"},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        answered = log_line("info", ROOT, re.escape(f"permission for camera in main from {self.site.origin}: ") + "(.+)$")
        self.assertEqual("denied (denied before)", shell.wait_for_log(answered, TIMEOUT).group(1))
        main = shell.wait_for_window("^Tessary", WINDOW_TIMEOUT)
        wait_until(lambda: self.desktop.has_keys(main), TIMEOUT, "the main window to have the focus")
        window = self.open_preferences(shell)
        self.key("alt+r")
        wait_until(lambda: json.loads((state / "permissions.json").read_text())["origins"] == {}, TIMEOUT,
                   "the answer forgotten", lambda: (state / "permissions.json").read_text())
        self.close_preferences(shell, window, main)
        self.key("ctrl+r")
        shell.wait_for_log(log_line("info", ROOT, re.escape(
            f"permission for camera in main from {self.site.origin}: asking the user") + "$"), TIMEOUT)
        shell.wait_for_window("^Permission Request$", WINDOW_TIMEOUT)


if __name__ == "__main__":
    import unittest
    unittest.main()
