"""The quick chat shortcut end to end, on a stock desktop: openbox with its shipped configuration,
which binds Alt+Space to its window menu, so the shell's grab of it is refused and the fallback
key (Ctrl+Alt+Space) is grabbed instead; with a stand-in for the desktop's GlobalShortcuts portal
on the test bus (tests/support/shortcuts_portal.py), the shortcut is bound there and its
activation toggles the panel; the "shortcut" setting in $XDG_CONFIG_HOME/tessary/settings.json
chooses another key, or none. Keys are real key events (xdotool, through XTest); the shortcut in
force is read from the log and the menu bar on the session bus.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_shortcut"""

from __future__ import annotations

import json
import re

from tests.support.desktop import APP_ID, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase
from tests.support.gmenu import read_menubar
from tests.support.services import SHORTCUTS_PORTAL, Recorder

PANEL = "^Ask Tessary$"
MAIN = "^Tessary$"
ROOT = "tessary_desktop_lib"
OBJECT_PATH = "/app/tessary/desktop"
TIMEOUT = 20.0


def in_force(text: str) -> str:
    return log_line("info", ROOT, re.escape("quick chat shortcut: " + text) + "$")


class ShortcutTest(DesktopTestCase):
    def start(self, **env):
        site = self.start_site()
        shell = self.launch(f"{site.origin}/chat", **env)
        main = shell.wait_for_window(MAIN, WINDOW_TIMEOUT)
        # Openbox gives a new window the focus; a panel shown before that happens would lose it
        # to the main window at once and hide, as it should when the user clicks elsewhere.
        wait_until(lambda: self.desktop.has_keys(main), TIMEOUT, "the main window to have the focus")
        return shell

    def write_settings(self, text: str):
        folder = self.desktop.config_home / "tessary"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "settings.json").write_text(text)

    def quick_item(self) -> str:
        menus = {menu["label"].lstrip("_"): menu["items"] for menu in read_menubar(self.desktop.run, APP_ID, OBJECT_PATH)}
        [label] = [item["label"] for item in menus["Go"] if item.get("action") == "app.quick"]
        return label

    def wait_quick_item(self, label: str):
        wait_until(lambda: self.quick_item() == label, TIMEOUT, f"the menu item {label!r}",
                   lambda: f"it reads {self.quick_item()!r}")

    def key(self, keys: str):
        self.desktop.run(["xdotool", "key", keys])

    def toggles_with(self, shell, press):
        """`press` shows the panel, and again hides it."""
        press()
        panel = shell.wait_for_window(PANEL, TIMEOUT)
        wait_until(lambda: self.desktop.has_keys(panel), TIMEOUT, "the panel to have the focus")
        press()
        shell.wait_for_map_state(panel, "IsUnMapped", TIMEOUT)


class StockOpenbox(ShortcutTest):
    def test_alt_space_held_by_openbox_gives_the_fallback_key_which_opens_the_panel(self):
        shell = self.start()
        shell.wait_for_log(log_line("warning", ROOT, re.escape("could not register Alt+Space: ") + ".+"), TIMEOUT)
        shell.wait_for_log(in_force("Ctrl+Alt+Space"), TIMEOUT)
        self.wait_quick_item("Ask Tessary\u2026 (Ctrl+Alt+Space)")
        self.toggles_with(shell, lambda: self.key("ctrl+alt+space"))

    def test_the_setting_chooses_the_key(self):
        self.write_settings(json.dumps({"shortcut": "<Control><Shift>F9"}))
        shell = self.start()
        shell.wait_for_log(in_force("Ctrl+Shift+F9"), TIMEOUT)
        self.wait_quick_item("Ask Tessary\u2026 (Ctrl+Shift+F9)")
        self.toggles_with(shell, lambda: self.key("ctrl+shift+F9"))
        # Taken at once: the shell's own keys are not tried first.
        self.assertEqual([], shell.find_logs(r"could not register"))

    def test_an_empty_setting_gives_none(self):
        self.write_settings('{"shortcut": ""}')
        shell = self.start()
        shell.wait_for_log(in_force('none (turned off by the setting "shortcut")'), TIMEOUT)
        self.wait_quick_item("Ask Tessary\u2026")
        self.assertEqual([], shell.find_logs(r"could not register"))

    def test_a_damaged_settings_file_is_ignored_with_one_warning(self):
        self.write_settings('{"shortcut": ')
        shell = self.start()
        shell.wait_for_log(in_force("Ctrl+Alt+Space"), TIMEOUT)
        self.assertEqual(1, len(shell.find_logs(r"ignoring the settings in .*settings\.json: it is not JSON")))


class Portal(ShortcutTest):
    def portal(self, *args) -> Recorder:
        portal = Recorder(["/usr/bin/python3", str(SHORTCUTS_PORTAL), *args], self.desktop.env, stdin=True)
        self.addCleanup(portal.stop)
        wait_until(lambda: "ready" in portal.lines, 10, "the portal stand-in on the bus")
        return portal

    def binds(self, portal):
        return [json.loads(line) for line in portal.lines if line.startswith("{") and '"BindShortcuts"' in line]

    def test_the_shortcut_is_bound_at_the_portal_and_its_activation_toggles_the_panel(self):
        portal = self.portal("--trigger=Alt+Space (the desktop's)")
        shell = self.start()
        shell.wait_for_log(in_force("Alt+Space (the desktop's)"), TIMEOUT)
        # The portal's record of the call may still be in its output pipe when the shell logs.
        [bind] = wait_until(lambda: self.binds(portal), TIMEOUT, "the portal's record of BindShortcuts")
        self.assertEqual([["quick-chat", {"description": "Ask Tessary", "preferred_trigger": "ALT+space"}]],
                         bind["shortcuts"])
        self.wait_quick_item("Ask Tessary\u2026 (Alt+Space (the desktop's))")
        # The portal has it: no key grab is tried.
        self.assertEqual([], shell.find_logs(r"could not register"))

        def activate():
            count = portal.lines.count("activated quick-chat")
            portal.send("activate quick-chat")
            wait_until(lambda: portal.lines.count("activated quick-chat") > count, 10, "the activation sent")
        self.toggles_with(shell, activate)

    def test_a_key_bound_anew_in_the_desktop_is_the_one_shown(self):
        portal = self.portal("--trigger=Alt+Space")
        shell = self.start()
        shell.wait_for_log(in_force("Alt+Space"), TIMEOUT)
        portal.send("rebind quick-chat Ctrl+Shift+Q")
        wait_until(lambda: "rebound quick-chat" in portal.lines, 10, "the change sent")
        shell.wait_for_log(in_force("Ctrl+Shift+Q"), TIMEOUT)
        self.wait_quick_item("Ask Tessary\u2026 (Ctrl+Shift+Q)")
        # Another application's shortcut changing is none of the shell's.
        portal.send("rebind other-app Ctrl+K")
        self.assertEqual([], shell.find_logs(re.escape("quick chat shortcut: Ctrl+K")))

    def test_without_a_trigger_description_the_preferred_key_is_shown(self):
        self.write_settings('{"shortcut": "<Super>k"}')
        portal = self.portal()
        shell = self.start()
        shell.wait_for_log(in_force("Super+K"), TIMEOUT)
        [bind] = wait_until(lambda: self.binds(portal), TIMEOUT, "the portal's record of BindShortcuts")
        self.assertEqual("LOGO+k", bind["shortcuts"][0][1]["preferred_trigger"])
        self.wait_quick_item("Ask Tessary\u2026 (Super+K)")

    def test_declined_at_the_portal_gives_none_and_no_grab(self):
        self.portal("--decline")
        shell = self.start()
        shell.wait_for_log(in_force("none (the desktop's shortcut portal bound none: the user cancelled it)"), TIMEOUT)
        self.assertEqual([], shell.find_logs(r"could not register"))


if __name__ == "__main__":
    import unittest
    unittest.main()
