"""The menu bar end to end on the real `tessary` binary: its structure as the running shell
exports it on the session bus, its accelerators through real key events, and Open at Login in the
test's private XDG config directory."""

from __future__ import annotations

import json
import os
import re
import subprocess

from tests.support.desktop import APP_ID, log_line, wait_until
from tests.support.browser import RecordingBrowser
from tests.support.e2e import SCREENSHOTS, WINDOW_TIMEOUT, DesktopTestCase, page_loaded
from tests.support.gmenu import action_state, activate, read_menubar

OBJECT_PATH = "/app/tessary/desktop"
ROOT = "tessary_desktop_lib"
CONNECT_PAGE = "tessary-shell://app/connect.html"


def labels(items):
    return ["-" if item.get("separator") else item["label"] for item in items]


class MenuTest(DesktopTestCase):
    def start(self, url, **env):
        shell = self.launch(url, **env)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        wait_until(lambda: self.desktop.run(["gdbus", "introspect", "--session", "--dest", APP_ID,
                                             "--object-path", OBJECT_PATH + "/menus/menubar"],
                                            check=False).returncode == 0,
                   15, "the menu bar on the session bus")
        return shell, window

    def menubar(self):
        return read_menubar(self.desktop.run, APP_ID, OBJECT_PATH)

    def checked(self):
        return action_state(self.desktop.run, APP_ID, OBJECT_PATH, "open-at-login")[1]

    def key(self, window, keys):
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the main window to be active")
        self.desktop.run(["xdotool", "key", "--clearmodifiers", keys])

    def test_structure_order_labels_and_accelerators(self):
        shell, _ = self.start(self.unreachable_url())
        # The quick chat item names the key once it is in force.
        shell.wait_for_log(r"quick chat shortcut: ", 20)
        bar = self.menubar()
        # An underscore marks each menu's access key (Alt+T, Alt+F...).
        self.assertEqual(labels(bar), ["_Tessary", "_File", "_Edit", "_Go", "_View", "_Window", "_Help"])
        menus = {menu["label"].lstrip("_"): menu["items"] for menu in bar}
        # A build without an update key says so in the update item's place (the test build's
        # configuration tells which this binary is).
        update_item = ("Check for Updates\u2026" if os.environ.get("TESSARY_UPDATES_CONFIGURED", "0") == "1"
                       else "Updates Not Configured in This Build")
        self.assertEqual(labels(menus["Tessary"]),
                         ["Preferences\u2026", update_item, "Open at Login", "Reset Site Permissions",
                          "-", "Quit"])
        self.assertEqual(labels(menus["File"]), ["Close Window"])
        self.assertEqual(labels(menus["Edit"]),
                         ["Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-", "Find\u2026"])
        self.assertEqual(labels(menus["View"]), ["Zoom In", "Zoom Out", "Actual Size", "-", "Full Screen"])
        self.assertEqual(labels(menus["Window"]), ["Minimize", "Maximize"])
        self.assertEqual(labels(menus["Help"]), ["Tessary Help", "Log Diagnostics", "-", "About Tessary"])
        go = [(i.get("label"), i.get("action"), i.get("accel")) for i in menus["Go"]
              if not i.get("separator")]
        self.assertEqual(go, [
            ("Back", "app.back", "<Control>bracketleft"),
            ("Forward", "app.forward", "<Control>bracketright"),
            ("Reload", "app.reload", "<Control>r"),
            ("Chat", "app.home", "<Control><Shift>h"),
            # openbox holds Alt+Space: the fallback key is in force (tests/e2e/test_shortcut.py).
            ("Ask Tessary\u2026 (Ctrl+Alt+Space)", "app.quick", None),
            ("Copy Page Link", "app.copy-url", "<Control><Shift>c"),
        ])
        self.assertEqual(labels(menus["Go"])[3], "-")
        self.assertEqual(action_state(self.desktop.run, APP_ID, OBJECT_PATH, "open-at-login"),
                         (True, False))
        self.assertEqual(menus["Help"][0]["action"], "app.help-page")
        self.assertEqual(menus["Help"][1]["action"], "app.diagnostics")

    def test_go_actions_through_key_events(self):
        site = self.start_site()
        shell, window = self.start(site.url("/chat"))
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=30)

        # Copy Page Link on the site: the address reaches the clipboard.
        self.key(window, "ctrl+shift+c")
        wait_until(lambda: self.desktop.run(["xclip", "-o", "-selection", "clipboard"],
                                            check=False).stdout == site.url("/chat"),
                   10, "the page link on the clipboard")

        # Reload with the site up: probed, then reloaded in place.
        before = len(site.requests_for("/chat"))
        self.key(window, "ctrl+r")
        wait_until(lambda: len(site.requests_for("/chat")) > before, 15, "the page to reload")

        # Back with no earlier page does nothing and logs nothing.
        self.key(window, "ctrl+bracketleft")
        self.key(window, "ctrl+bracketright")

        # Chat while the site is down goes to the site anyway, not to the connect page.
        site.configure(robots_status=503)
        before = len(site.requests_for("/chat"))
        self.key(window, "ctrl+shift+h")
        wait_until(lambda: len(site.requests_for("/chat")) > before, 15, "Chat to load the site")
        self.assertEqual(shell.find_logs(r"menu action "), [])

    def test_back_and_forward_are_greyed_out_where_the_history_leads_nowhere(self):
        site = self.start_site()
        shell, _ = self.start(site.url("/chat"))
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=30)

        def steps():
            return tuple(action_state(self.desktop.run, APP_ID, OBJECT_PATH, name)[0] for name in ("back", "forward"))

        def wait_steps(expected, what):
            wait_until(lambda: steps() == expected, 10, what, lambda: f"back, forward: {steps()}")

        # The site's first page: nothing to go back or forward to.
        self.assertEqual(steps(), (False, False))
        # A second page: Back leads to the first.
        second = self.launch(site.url("/chat"), ["tessary://chat/thread/42"])
        self.assertEqual(second.wait_exit(timeout=20), 0)
        shell.wait_for_log(page_loaded(site.url("/chat/thread/42")), timeout=15)
        wait_steps((True, False), "Back to be offered on the second page")
        # Back: on the first page again, Forward leads to the second.
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "back")
        shell.wait_for_logs(page_loaded(site.url("/chat")), 2, timeout=15)
        wait_steps((False, True), "Forward to be offered after Back")
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "forward")
        shell.wait_for_logs(page_loaded(site.url("/chat/thread/42")), 2, timeout=15)
        wait_steps((True, False), "Back to be offered after Forward")
        self.assertEqual(shell.find_logs(r"menu action "), [])

    def test_ask_tessary_and_log_diagnostics_from_the_menu(self):
        site = self.start_site()
        shell, window = self.start(site.url("/chat?token=secret#frag"))
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=30)

        # Ask Tessary shows the quick chat panel, as the shortcut does.
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "quick")
        shell.wait_for_window("^Ask Tessary$", WINDOW_TIMEOUT)

        # Log Diagnostics: the main page's snapshot, its address as the log shows addresses (no
        # port, query or fragment).
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "diagnostics")
        line = shell.wait_for_log(log_line("info", ROOT + "::diagnostics", r"diagnostics \(menu\): (\{.*\})$"),
                                  timeout=10)
        # WebKit hands the snapshot's keys over in an order of its own.
        self.assertEqual("http://127.0.0.1/chat", json.loads(line.group(1))["href"])
        self.assertNotIn("secret", line.string)
        self.assertNotIn("frag", line.string)

    def test_help_opens_the_sites_help_page_and_about_says_what_and_whose(self):
        site = self.start_site()
        browser = RecordingBrowser(self.desktop)
        shell, window = self.start(site.url("/chat"))
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=30)

        activate(self.desktop.run, APP_ID, OBJECT_PATH, "help-page")
        wait_until(lambda: site.url("/help") in browser.opened_urls(), 10, "the help page in the browser",
                   lambda: str(browser.opened_urls()))

        # Alt+H opens the Help menu; its last item is About.
        self.key(window, "alt+h")
        self.desktop.run(["xdotool", "key", "Up", "Return"])
        about = shell.wait_for_window("^About Tessary$", WINDOW_TIMEOUT)
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        shot = SCREENSHOTS / "about.png"
        wait_until(lambda: self.desktop.is_viewable(about), 10, "the About window on screen")
        self.desktop.screenshot(shot)
        # Attached to the window it was asked from: over it, not wherever there is room.
        outer, inner = self.desktop.geometry(window), self.desktop.geometry(about)
        self.assertTrue(outer.x <= inner.x and inner.x + inner.width <= outer.x + outer.width, (outer, inner))
        self.assertTrue(outer.y <= inner.y and inner.y + inner.height <= outer.y + outer.height, (outer, inner))

    def test_history_and_the_sites_diagnostics(self):
        site = self.start_site()
        shell, window = self.start(site.url("/diag.html"))
        shell.wait_for_log(page_loaded(site.url("/diag.html")), timeout=30)

        # The site's two globals go into the snapshot as the page reports them.
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "diagnostics")
        line = shell.wait_for_log(log_line("info", ROOT + "::diagnostics", r"diagnostics \(menu\): (\{.*\})$"),
                                  timeout=10)
        self.assertEqual(json.loads(line.group(1)), {
            "href": "http://127.0.0.1/diag.html", "title": "Diagnostics page",
            "sockets": [{"url": "wss://127.0.0.1/socket", "state": "open"}], "errors": ["socket closed once"]})

        # A link makes a second page; Back and Forward then walk the history.
        second = self.launch(site.url("/diag.html"), ["tessary://chat/thread/42"])
        self.assertEqual(second.wait_exit(timeout=20), 0)
        shell.wait_for_log(page_loaded(site.url("/chat/thread/42")), timeout=15)
        self.key(window, "ctrl+bracketleft")
        shell.wait_for_logs(page_loaded(site.url("/diag.html")), 2, timeout=15)
        self.key(window, "ctrl+bracketright")
        shell.wait_for_logs(page_loaded(site.url("/chat/thread/42")), 2, timeout=15)
        self.assertEqual(shell.find_logs(r"menu action "), [])

    def test_copy_page_link_on_the_connect_page(self):
        shell, window = self.start(self.unreachable_url())
        shell.wait_for_log(r"unreachable: ", timeout=15)
        self.key(window, "ctrl+shift+c")
        wait_until(lambda: self.desktop.run(["xclip", "-o", "-selection", "clipboard"],
                                            check=False).stdout == CONNECT_PAGE,
                   10, "the connect page's address on the clipboard")

    def test_open_at_login_follows_the_autostart_entry(self):
        entry = self.desktop.config_home / "autostart" / f"{APP_ID}.desktop"
        shell, window = self.start(self.unreachable_url())
        self.assertFalse(self.checked())
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "open-at-login")
        wait_until(lambda: self.checked() is True, 10, "the check mark to follow")
        text = entry.read_text()
        exec_line = re.search(r"^Exec=(.*)$", text, re.M).group(1)
        self.assertEqual(exec_line, f'"{os.path.realpath(shell.binary)}" "--hidden"')
        # Sessions that list what starts at login show it with the application's icon and words.
        self.assertRegex(text, rf"(?m)^Icon={re.escape(APP_ID)}$")
        self.assertRegex(text, r"(?m)^Comment=Tessary chat in a window of its own$")
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "open-at-login")
        wait_until(lambda: self.checked() is False, 10, "the check mark to clear")
        self.assertFalse(entry.exists())

        # An autostart directory the shell cannot create (a file stands in its place, which
        # stops root as well as anyone else): the warning, and the mark stays off.
        entry.parent.rmdir()
        entry.parent.write_text("not a directory")
        activate(self.desktop.run, APP_ID, OBJECT_PATH, "open-at-login")
        shell.wait_for_log(log_line("warning", ROOT, r"could not change Open at Login: .+"), timeout=10)
        self.assertFalse(self.checked())

    def test_entry_present_before_start_shows_checked(self):
        entry = self.desktop.config_home / "autostart" / f"{APP_ID}.desktop"
        entry.parent.mkdir(parents=True)
        entry.write_text("[Desktop Entry]\nType=Application\nName=Tessary\nExec=tessary --hidden\n")
        self.start(self.unreachable_url())
        wait_until(lambda: self.checked() is True, 10, "the mark to be checked after set-up")
