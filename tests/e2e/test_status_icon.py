"""The status icon end to end: the real binary, a recording StatusNotifierWatcher on the test's
private session bus (tests/support/status_watcher.py) that reads the item's properties and menu
and clicks as a status area would, and a site page that calls desktop_inbox.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_status_icon"""

from __future__ import annotations

import json
import re
import urllib.parse
from pathlib import Path

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase
from tests.support.services import STATUS_WATCHER, Recorder

ROOT = "tessary_desktop_lib"
TIMEOUT = 30.0
SCREENSHOTS = Path(__file__).resolve().parents[2] / "build" / "screenshots"
REGISTERED = re.escape("status icon registered with the status area") + "$"
NO_WATCHER = re.escape("no status area on the session bus: the status icon is not shown") + "$"


class StatusIcon(DesktopTestCase):
    def watcher(self, *args: str) -> Recorder:
        # Debian's own interpreter: the GObject bindings come as a Debian package.
        watcher = Recorder(["/usr/bin/python3", str(STATUS_WATCHER), *args], self.desktop.env, stdin=True)
        self.addCleanup(watcher.stop)
        wait_until(lambda: "ready" in watcher.lines, TIMEOUT, "the status watcher")
        return watcher

    @staticmethod
    def records(watcher: Recorder) -> list:
        return [json.loads(line) for line in watcher.lines if line.startswith("{")]

    def ask(self, watcher: Recorder, line: str, key: str):
        """Sends a command to the watcher and returns the value of its answer's `key`."""
        before = len(self.records(watcher))
        watcher.send(line)
        answer = wait_until(lambda: next((r for r in self.records(watcher)[before:] if key in r or "error" in r), None),
                            10, f"the watcher's answer to {line!r}", lambda: "\n".join(watcher.lines[-10:]))
        self.assertNotIn("error", answer, answer)
        return answer[key]

    def statuses(self, watcher: Recorder) -> list[str]:
        return [r["args"][0] for r in self.records(watcher) if r.get("signal") == "NewStatus"]

    @staticmethod
    def complaints(shell) -> list[str]:
        """Warnings and errors, less the key grab that openbox holds on the test desktop."""
        return [m.string for m in shell.find_logs(r"\[(warning|error)\]") if "Alt+Space" not in m.string]

    def inbox_page(self, site, unread: list[int]) -> str:
        calls = [{"unread": count, "fresh": []} for count in unread]
        return f"{site.origin}/inbox.html?" + urllib.parse.urlencode({"calls": json.dumps(calls)})

    def test_registers_follows_the_inbox_and_its_menu_works(self):
        watcher = self.watcher()
        site = self.start_site()
        shell = self.launch(self.inbox_page(site, [3, 0, 5]), ["--hidden"])
        shell.wait_for_log(log_line("info", ROOT, REGISTERED), TIMEOUT)
        # The watcher's own line may still be on its way through its output pipe.
        registered = wait_until(lambda: [r for r in self.records(watcher) if "registered" in r], TIMEOUT,
                                "the watcher to record the registration")
        self.assertEqual(1, len(registered), registered)
        # The shell registered its own connection's name, where the item lives.
        self.assertEqual(registered[0]["sender"], registered[0]["registered"])

        # The unread state follows desktop_inbox: attention while anything is unread.
        site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "inbox" and r.get("done"))
        wait_until(lambda: len(self.statuses(watcher)) >= 3, TIMEOUT, "three status changes",
                   lambda: "\n".join(watcher.lines[-20:]))
        self.assertEqual(["NeedsAttention", "Active", "NeedsAttention"], self.statuses(watcher))
        props = self.ask(watcher, "props", "props")
        self.assertEqual("NeedsAttention", props["Status"])
        self.assertEqual("Tessary", props["Title"])
        icon_name, pixmaps, title, text = props["ToolTip"]
        self.assertEqual(("Tessary: 5 unread", ""), (title, text))
        self.assertEqual("app.tessary.desktop", props["IconName"])
        self.assertEqual("app.tessary.desktop", props["Id"])
        self.assertEqual("Communications", props["Category"])
        # The built-in icon travels with the item, for status areas without the installed theme.
        self.assertEqual([[32, 32, 32 * 32 * 4], [64, 64, 64 * 64 * 4]], [p[:3] for p in props["IconPixmap"]])
        self.assertTrue(all(p[3] > p[2] / 4 for p in props["IconPixmap"]), props["IconPixmap"])
        self.assertEqual("/MenuBar", props["Menu"])
        self.assertFalse(props["ItemIsMenu"])

        layout = self.ask(watcher, "layout", "layout")
        self.assertEqual([("Show Tessary", "standard"), ("Ask Tessary…", "standard"),
                          ("Preferences…", "standard"), ("", "separator"),
                          ("Quit", "standard")], [(item["label"], item["type"]) for item in layout])

        # Show Tessary brings the hidden window; a click on the icon does the same.
        self.assertEqual([], shell.viewable_windows())
        self.ask(watcher, "click Show Tessary", "clicked")
        main = shell.wait_for_window("^Tessary$", WINDOW_TIMEOUT)
        self.desktop.close_window(main)
        wait_until(lambda: shell.viewable_windows() == [], TIMEOUT, "the window to hide")
        self.ask(watcher, "activate", "activated")
        shell.wait_for_window("^Tessary$", WINDOW_TIMEOUT)

        # Ask Tessary… shows the quick chat panel.
        self.assertEqual([], shell.viewable_windows("^Ask Tessary$"))
        self.ask(watcher, "click Ask Tessary…", "clicked")
        shell.wait_for_window("^Ask Tessary$", WINDOW_TIMEOUT)

        # Quit ends the shell through its normal exit path.
        self.ask(watcher, "click Quit", "clicked")
        self.assertEqual(0, shell.wait_exit(TIMEOUT))
        self.assertEqual([], self.complaints(shell))

    def test_unread_count_shows_the_icon_with_a_dot_and_says_the_count_once(self):
        watcher = self.watcher()
        site = self.start_site()
        shell = self.launch(self.inbox_page(site, [3]), ["--hidden"])
        shell.wait_for_log(log_line("info", ROOT, REGISTERED), TIMEOUT)
        site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "inbox" and r.get("done"))
        wait_until(lambda: self.statuses(watcher) == ["NeedsAttention"], TIMEOUT, "the status to change",
                   lambda: "\n".join(watcher.lines[-20:]))
        props = self.ask(watcher, "props", "props")
        self.assertEqual("NeedsAttention", props["Status"])
        # The host shows the attention picture in place of the icon: the installed icon with a dot,
        # by name, and the built-in one with a red dot for hosts without the theme.
        self.assertEqual("app.tessary.desktop-attention", props["AttentionIconName"])
        self.assertEqual([[32, 32, 32 * 32 * 4], [64, 64, 64 * 64 * 4]], [p[:3] for p in props["AttentionIconPixmap"]])
        self.assertTrue(all(p[4] > p[0] * p[1] / 20 for p in props["AttentionIconPixmap"]), props["AttentionIconPixmap"])
        self.assertEqual([0, 0], [p[4] for p in props["IconPixmap"]])
        # The count once, in the tooltip's heading; the title stays the product's name.
        _icon, _pixmaps, heading, text = props["ToolTip"]
        self.assertEqual(("Tessary: 3 unread", ""), (heading, text))
        self.assertEqual("Tessary", props["Title"])
        # The pictures a status area draws, for a look: build/screenshots/status-icon{,-attention}.png.
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        for prop, name in (("IconPixmap", "status-icon.png"), ("AttentionIconPixmap", "status-icon-attention.png")):
            self.ask(watcher, f"save {prop} {SCREENSHOTS / name}", "saved")
        self.assertEqual(0, self.end(shell))

    def test_without_a_watcher_nothing_shows_and_a_later_one_gets_the_item(self):
        site = self.start_site()
        shell = self.launch(self.inbox_page(site, [2]))
        shell.wait_for_window("^Tessary$", WINDOW_TIMEOUT)
        shell.wait_for_log(log_line("info", ROOT, NO_WATCHER), TIMEOUT)
        site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "inbox" and r.get("done"))
        outcome = [r for r in site.reports if r.get("page") == "inbox" and "index" in r]
        self.assertEqual("resolved", outcome[0]["outcome"], outcome)
        self.assertEqual([], self.complaints(shell))

        # A status area that starts later (a panel restart) gets the item, with its current state.
        watcher = self.watcher()
        shell.wait_for_log(log_line("info", ROOT, REGISTERED), TIMEOUT)
        props = self.ask(watcher, "props", "props")
        self.assertEqual(("NeedsAttention", "Tessary: 2 unread"), (props["Status"], props["ToolTip"][2]))
        self.assertEqual(1, len(shell.find_logs(NO_WATCHER)))

        # The status area restarts: the new one gets the item too.
        registered = len(shell.find_logs(log_line("info", ROOT, REGISTERED)))
        watcher.stop()
        again = self.watcher()
        shell.wait_for_logs(log_line("info", ROOT, REGISTERED), registered + 1, TIMEOUT)
        wait_until(lambda: any("registered" in r for r in self.records(again)), TIMEOUT, "the item at the new watcher")
        self.assertEqual(1, len(shell.find_logs(NO_WATCHER)))
        self.assertEqual(0, self.end(shell))

    def test_a_status_area_that_refuses_at_first_is_asked_again(self):
        shell = self.launch(self.unreachable_url())
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(log_line("info", ROOT, NO_WATCHER), TIMEOUT)
        # Still starting: it owns the name but refuses the first two registrations.
        watcher = self.watcher("--refuse", "2")
        shell.wait_for_log(log_line("info", ROOT, REGISTERED), TIMEOUT)
        # The watcher's own line may still be on its way through its output pipe.
        wait_until(lambda: any("registered" in r for r in self.records(watcher)), TIMEOUT,
                   "the watcher to record the registration")
        records = self.records(watcher)
        self.assertEqual(2, sum(1 for r in records if "refused" in r), records)
        self.assertEqual(1, sum(1 for r in records if "registered" in r), records)
        self.assertEqual(2, len(shell.find_logs(r"could not register the status icon: .+")))
        self.assertEqual("Active", self.ask(watcher, "props", "props")["Status"])
        self.assertEqual(0, self.end(shell))

    def test_a_status_area_that_owns_its_name_before_its_object_is_asked_again(self):
        """A panel still setting itself up at login may own the watcher's name before it has the
        object there: the registration fails on the missing object, and the shell asks again."""
        shell = self.launch(self.unreachable_url())
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(log_line("info", ROOT, NO_WATCHER), TIMEOUT)
        watcher = self.watcher("--export-later")
        shell.wait_for_log(log_line("warning", ROOT, r"could not register the status icon: .*/StatusNotifierWatcher"),
                           TIMEOUT)
        self.assertTrue(self.ask(watcher, "export", "exported"))
        shell.wait_for_log(log_line("info", ROOT, REGISTERED), TIMEOUT)
        wait_until(lambda: any("registered" in r for r in self.records(watcher)), TIMEOUT,
                   "the watcher to record the registration")
        self.assertEqual(1, len(shell.find_logs(REGISTERED)))
        self.assertEqual("Active", self.ask(watcher, "props", "props")["Status"])
        self.assertEqual(0, self.end(shell))
