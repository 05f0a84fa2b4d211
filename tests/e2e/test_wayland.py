"""The shell in a Wayland session: the real binary on GTK's Wayland backend under weston, with no
X display at all. Weston runs on its X11 backend inside a private Xvfb, which gives it a seat
(keyboard and pointer); xdotool's key presses on that Xvfb reach weston's window, and weston hands
them to the Wayland client with the keyboard focus, as a user's keyboard would. Which windows are
on screen and which has the keyboard come from weston's protocol log (tests/support/weston_log.py),
the compositor's own record.

Wayland has no global key grab and tells no application where the pointer is: the quick panel
comes up through `tessary --quick` (what a desktop's own shortcut setting runs) and the
compositor places it. The site, banners, the badge, the status icon, app links and downloads work
as on X11. Nothing here may print a GTK critical.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_wayland"""

from __future__ import annotations

import json
import re
import subprocess
import unittest
import urllib.parse
from collections import Counter
from pathlib import Path

from tests.support.desktop import PROJECT, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, page_loaded
from tests.support.pixels import rgb
from tests.support.services import NOTIFICATION_SERVER, STATUS_WATCHER, Recorder

ROOT = "tessary_desktop_lib"
INBOX = "tessary_desktop_lib::inbox"
LINKS = "tessary_desktop_lib::links"
DOWNLOADS = "tessary_desktop_lib::downloads"
MAIN = "Tessary"
PANEL = "Ask Tessary"
TIMEOUT = 30.0
PANEL_READY = log_line("info", ROOT, "quick chat panel ready$")
NO_SHORTCUT = log_line("info", ROOT, re.escape("quick chat shortcut: none (Wayland lets no application grab keys")
                       + ".*portal\\)$")
GTK_CRITICAL = re.compile(r"(Gdk|Gtk|GLib-GObject|GLib)-CRITICAL")
SCREENSHOTS = PROJECT / "build" / "screenshots"
PANEL_SIZE = (680, 64)


class WaylandSession(DesktopTestCase):
    desktop_options = {"wayland": True, "screen": "1280x800x24"}

    def setUp(self):
        super().setUp()
        # Runs before the desktop goes: every shell of the test, start to end.
        self.addCleanup(self.assert_no_gtk_criticals)

    def assert_no_gtk_criticals(self):
        for shell in self.shells:
            self.assertEqual([], [l for l in shell.lines if GTK_CRITICAL.search(l)], shell.output_tail())

    def weston(self):
        return self.desktop.weston_session()

    def wait_for_focus(self, title: str):
        wait_until(lambda: self.weston().keyboard_focus() == title, TIMEOUT, f"{title!r} to have the keyboard",
                   lambda: f"windows {self.weston().titles()}, focus {self.weston().keyboard_focus()!r}")

    def wait_for_titles(self, condition, what: str):
        wait_until(lambda: condition(self.weston().titles()), TIMEOUT, what,
                   lambda: f"windows {self.weston().titles()}, focus {self.weston().keyboard_focus()!r}")

    def settled_screenshot(self, path: Path) -> Path:
        """A screenshot once two in a row are the same: weston's shell has drawn its desktop."""
        previous = [b""]

        def settled():
            shot = rgb(self.desktop.screenshot(path))
            same, previous[0] = shot == previous[0], shot
            return same
        wait_until(settled, TIMEOUT, "the screen to settle")
        return path

    def key(self, *keys: str):
        self.desktop.run(["xdotool", "key", *keys])

    def type(self, text: str):
        self.desktop.run(["xdotool", "type", "--delay", "20", text])

    def service(self, script, *args: str) -> Recorder:
        # Debian's own interpreter: the GObject bindings come as a Debian package.
        recorder = Recorder(["/usr/bin/python3", str(script), *args], self.desktop.env, stdin=True)
        self.addCleanup(recorder.stop)
        wait_until(lambda: "ready" in recorder.lines, TIMEOUT, f"{script.name} on the bus")
        return recorder

    def second_launch(self, shell, *args: str):
        """`tessary <args>` beside the running shell: it hands over and ends."""
        second = self.launch(shell.env["TESSARY_DESKTOP_URL"], list(args))
        self.assertEqual(0, second.wait_exit(timeout=20), second.output_tail())

    def test_the_site_banners_the_badge_the_status_icon_and_a_link(self):
        self.log_secrets.append("See you at 5")
        notifications = self.service(NOTIFICATION_SERVER)
        watcher = self.service(STATUS_WATCHER)
        badges = Recorder(["dbus-monitor", "--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
                          self.desktop.env)
        self.addCleanup(badges.stop)
        wait_until(lambda: badges.lines, 10, "dbus-monitor to listen")
        site = self.start_site()
        calls = [{"unread": 3, "fresh": [{"id": "42", "title": "New reply", "body": "See you at 5"}]}]
        url = f"{site.origin}/inbox.html?" + urllib.parse.urlencode({"calls": json.dumps(calls)})
        # In the background: a window in front gets no banners.
        shell = self.launch(url, ["--hidden"])
        shell.wait_for_log(page_loaded(url), WINDOW_TIMEOUT)
        site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "inbox" and r.get("done"))
        self.assertEqual("resolved", next(r for r in site.reports if r.get("index") == 0)["outcome"])
        self.assertEqual([], self.weston().titles())

        banners = wait_until(lambda: [json.loads(l) for l in notifications.lines if l.startswith("{")], TIMEOUT,
                             "the banner", lambda: shell.output_tail())
        self.assertEqual([("New reply", "See you at 5")], [(b["summary"], b["body"]) for b in banners])
        wait_until(lambda: any("member=Update" in l for l in badges.lines), TIMEOUT, "the badge signal")
        self.assertIn("int64 3", "\n".join(badges.lines))
        shell.wait_for_log(log_line("info", ROOT, re.escape("status icon registered with the status area") + "$"),
                           TIMEOUT)
        shell.wait_for_log(NO_SHORTCUT, TIMEOUT)

        # A click on the banner brings the main window up, on the message.
        notifications.send(f"invoke {banners[0]['id']} default")
        shell.wait_for_log(log_line("info", INBOX, re.escape('banner clicked: "42"') + "$"), TIMEOUT)
        self.wait_for_titles(lambda titles: MAIN in titles, "the main window on screen")
        hooks = site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "hook")
        self.assertEqual({"page": "hook", "path": None, "id": "42"}, hooks[0])

        # An app link from another launch routes the site.
        start = len(shell.lines)
        self.second_launch(shell, "tessary://chat/thread/7?ref=mail")
        shell.wait_for_log(log_line("info", LINKS, re.escape("link -> /chat/thread/7") + "$"), TIMEOUT, start=start)
        hooks = site.wait_for_reports(2, timeout=TIMEOUT, where=lambda r: r.get("page") == "hook")
        self.assertEqual({"page": "hook", "path": "/chat/thread/7?ref=mail", "id": None}, hooks[1])
        self.assertEqual(1, len(self.weston().titles()), self.weston().titles())
        self.assertEqual(0, self.end(shell))

    def test_a_download_is_saved_with_its_banners(self):
        folder = self.desktop.home / "Downloads"
        (self.desktop.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        notifications = self.service(NOTIFICATION_SERVER)
        site = self.start_site()
        size = 256 << 10
        files = [{"name": "report.pdf", "url": f"/slow/report.pdf?size={size}&chunk=65536&pause=100",
                  "attachment": True}]
        shell = self.launch(f"{site.origin}/downloads.html?" + urllib.parse.urlencode({"files": json.dumps(files)}))
        shell.wait_for_log(log_line("info", DOWNLOADS, re.escape("download finished: report.pdf") + "$"), TIMEOUT)
        self.assertEqual(size, (folder / "report.pdf").stat().st_size)
        self.assertEqual(["report.pdf"], [path.name for path in folder.iterdir()])
        wait_until(lambda: [b for b in notifications.lines if '"Download finished"' in b], TIMEOUT,
                   "the finished banner", lambda: "\n".join(notifications.lines))
        self.assertEqual([MAIN], self.weston().titles())

    def test_quick_argument_shows_the_panel_and_its_question_reaches_the_site(self):
        site = self.start_site()
        shell = self.launch(site.url("/hooked/chat"))
        shell.wait_for_log(page_loaded(site.url("/hooked/chat")), WINDOW_TIMEOUT)
        shell.wait_for_log(PANEL_READY, TIMEOUT)
        shell.wait_for_log(NO_SHORTCUT, TIMEOUT)
        self.wait_for_focus(MAIN)
        self.assertEqual([MAIN], self.weston().titles())

        # Up, typed into, dismissed with Escape: nothing is sent.
        self.second_launch(shell, "--quick")
        self.wait_for_focus(PANEL)
        self.type("left over")
        self.key("Escape")
        self.wait_for_titles(lambda titles: PANEL not in titles, "the panel to hide on Escape")

        # Up again (the toggle found it hidden), its field cleared: the question opens in the site.
        self.second_launch(shell, "--quick")
        self.wait_for_focus(PANEL)
        self.type("a b&c")
        self.key("Return")
        hooks = site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "hook")
        self.assertEqual({"page": "hook", "path": "/chat?q=a+b%26c", "id": None}, hooks[0])
        self.wait_for_titles(lambda titles: PANEL not in titles, "the panel to hide once sent")
        self.wait_for_focus(MAIN)

        # Up once more; then another application takes the keyboard and the panel goes.
        self.second_launch(shell, "--quick")
        self.wait_for_focus(PANEL)
        other = subprocess.Popen(["weston-flower"], env=self.desktop.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (other.kill(), other.wait()))
        self.wait_for_titles(lambda titles: PANEL not in titles, "the panel to hide on focus loss")
        self.assertNotEqual(PANEL, self.weston().keyboard_focus())
        self.assertEqual(1, len(site.wait_for_reports(1, where=lambda r: r.get("page") == "hook")))
        self.assertEqual(0, self.end(shell))

    def test_quick_argument_starts_the_shell_with_only_the_panel(self):
        site = self.start_site()
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        desktop = self.settled_screenshot(self.desktop.root / "desktop.png")
        shell = self.launch(site.url("/hooked/chat"), ["--quick"])
        shell.wait_for_log(PANEL_READY, WINDOW_TIMEOUT)
        self.wait_for_focus(PANEL)
        self.assertEqual([PANEL], self.weston().titles())
        self.type("What changed in the Q3 plan?")
        # The panel as the user sees it: its own background under the text, all of it (a clear
        # page drawn without compositing shows only the text, each caret it drew left behind).
        shot = SCREENSHOTS / "wayland-quick.png"
        wait_until(lambda: panel_background_share(desktop, self.desktop.screenshot(shot)) > 0.8, TIMEOUT,
                   "the panel drawn on its background", lambda: f"share {panel_background_share(desktop, shot)}")
        self.key("ctrl+a", "BackSpace")
        self.type("hello")
        self.key("Return")
        hooks = site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "hook")
        self.assertEqual({"page": "hook", "path": "/chat?q=hello", "id": None}, hooks[0])
        self.wait_for_titles(lambda titles: titles == [MAIN], "only the main window, with the question")


def panel_background_share(before: Path, after: Path) -> float:
    """How much of the panel's area the commonest colour among the pixels the panel changed
    covers: its background, when it has one. Nothing when more than the panel changed."""
    changed = Counter()
    old, new = rgb(before), rgb(after)
    for index in range(0, min(len(old), len(new)), 3):
        if old[index:index + 3] != new[index:index + 3]:
            changed[new[index:index + 3]] += 1
    area = PANEL_SIZE[0] * PANEL_SIZE[1]
    if not changed or sum(changed.values()) > 1.2 * area:
        return 0.0
    return changed.most_common(1)[0][1] / area


if __name__ == "__main__":
    unittest.main()
