"""The inbox end to end: the real binary, a site page that calls desktop_inbox, the recording
notification server on the test's private session bus, dbus-monitor for the launcher-entry
badge signal, and clicks the server reports back.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_inbox"""

from __future__ import annotations

import json
import re
import urllib.parse

from tests.support.desktop import APP_ID, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase
from tests.support.services import NOTIFICATION_SERVER, Recorder

INBOX = "tessary_desktop_lib::inbox"
TIMEOUT = 30.0
# Message text another user wrote, which a server that reads bodies as markup would otherwise
# turn into a link and a local file's image; and a NUL, which as a C string would end the text.
MESSAGES = ['<a href="https://evil.example/">click here</a>',
            "<img src=\"file:///etc/passwd\"> & 'quoted'",
            "before\0after the NUL"]
TITLE = "<b>Alice</b> & Bob"


def item(id: str, title: str, body: str) -> dict:
    return {"id": id, "title": title, "body": body}


class Inbox(DesktopTestCase):
    def notification_server(self, *args: str) -> Recorder:
        # Debian's own interpreter: the GObject bindings come as a Debian package.
        server = Recorder(["/usr/bin/python3", str(NOTIFICATION_SERVER), *args], self.desktop.env, stdin=True)
        self.addCleanup(server.stop)
        wait_until(lambda: "ready" in server.lines, 10, "the notification server")
        return server

    def badge_monitor(self) -> Recorder:
        monitor = Recorder(["dbus-monitor", "--session",
                            "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
                           self.desktop.env)
        self.addCleanup(monitor.stop)
        wait_until(lambda: any("NameAcquired" in l or "member=NameLost" in l for l in monitor.lines)
                   or len(monitor.lines) > 0, 10, "dbus-monitor to listen")
        return monitor

    def inbox_page(self, site, calls, focus=False) -> str:
        query = {"calls": json.dumps(calls)}
        if focus:
            query["focus"] = "1"
        return f"{site.origin}/inbox.html?" + urllib.parse.urlencode(query)

    def outcomes(self, site, count):
        site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "inbox" and r.get("done"))
        found = sorted((r for r in site.reports if r.get("page") == "inbox" and "index" in r),
                       key=lambda r: r["index"])
        self.assertEqual(count, len(found), found)
        return found

    @staticmethod
    def badges(monitor: Recorder) -> list[tuple[int, bool]]:
        """(count, count-visible) of each Update signal on the application's launcher entry."""
        text = "\n".join(monitor.lines)
        found = []
        for signal in text.split("signal ")[1:]:
            if "member=Update" not in signal or "application://app.tessary.desktop.desktop" not in signal:
                continue
            count = re.search(r'"count"\s+variant\s+int64 (\d+)', signal)
            visible = re.search(r'"count-visible"\s+variant\s+boolean (true|false)', signal)
            found.append((int(count.group(1)), visible.group(1) == "true"))
        return found

    def test_hidden_window_banners_badges_and_a_click(self):
        self.log_secrets += ["See you at 5"]
        server = self.notification_server()
        monitor = self.badge_monitor()
        site = self.start_site()
        calls = [
            {"unread": 7, "fresh": [item("42", "New reply", "See you at 5"), item("43", "", "")]},
            {"unread": 1500, "fresh": []},
            {"unread": 0, "fresh": []},
            {"unread": 3, "fresh": [item("44", "t", "b"), {"id": "45", "title": 5, "body": "b"}]},
        ]
        shell = self.launch(self.inbox_page(site, calls), ["--hidden"])
        outcomes = self.outcomes(site, 4)
        self.assertEqual(["resolved"] * 3 + ["rejected"], [o["outcome"] for o in outcomes])
        self.assertEqual([None] * 3, [o["value"] for o in outcomes[:3]])
        self.assertIn('"fresh"', outcomes[3]["message"])

        shell.wait_for_log(log_line("info", INBOX, re.escape("notifications allowed: true") + "$"), TIMEOUT)
        shell.wait_for_log(log_line("info", INBOX, re.escape("inbox: 7 unread, 2 fresh, window in front: false") + "$"))
        banners = [json.loads(l) for l in server.lines if l.startswith("{")]
        self.assertEqual([("New reply", "See you at 5"), ("Tessary", "")],
                         [(b["summary"], b["body"]) for b in banners])
        self.assertEqual(["default", "Open"], banners[0]["actions"])
        # Every banner carries the installed icon, by the name it is installed under.
        self.assertEqual([APP_ID] * 2, [b["icon"] for b in banners])
        self.assertEqual([APP_ID] * 2, [b["hints"].get("image-path") for b in banners])
        wait_until(lambda: len(self.badges(monitor)) >= 3, 10, "three badge signals",
                   lambda: "\n".join(monitor.lines[-30:]))
        # The malformed call changed nothing: no fourth signal, no third banner.
        self.assertEqual([(7, True), (1500, True), (0, False)], self.badges(monitor))
        self.assertEqual(2, len([l for l in server.lines if l.startswith("{")]))

        # A click on the first banner.
        self.assertEqual([], shell.viewable_windows())
        server.send(f"invoke {banners[0]['id']} default")
        shell.wait_for_log(log_line("info", INBOX, re.escape('banner clicked: "42"') + "$"), TIMEOUT)
        shell.wait_for_window("^Tessary$", WINDOW_TIMEOUT)
        hook = site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "hook")
        self.assertEqual({"page": "hook", "path": None, "id": "42"}, hook[0])

        # Another application's banner id is not ours: nothing happens.
        server.send("invoke 999 default")
        wait_until(lambda: "invoked 999 default" in server.lines, 10, "the foreign click")
        self.assertEqual(1, len(shell.find_logs("banner clicked")))

    def markup_banners(self, capabilities: str) -> list[dict]:
        """Banners for MESSAGES, as a server that announces `capabilities` receives them."""
        server = self.notification_server(f"--capabilities={capabilities}")
        site = self.start_site()
        self.log_secrets += ["click here", "after the NUL", "quoted"]
        fresh = [item(str(index), TITLE, body) for index, body in enumerate(MESSAGES)]
        shell = self.launch(self.inbox_page(site, [{"unread": len(fresh), "fresh": fresh}]), ["--hidden"])
        self.assertEqual("resolved", self.outcomes(site, 1)[0]["outcome"])
        shell.wait_for_logs(log_line("info", INBOX, "banner for notification .+"), len(fresh), TIMEOUT)
        wait_until(lambda: len([l for l in server.lines if l.startswith("{")]) == len(fresh), TIMEOUT,
                   "the banners at the server", lambda: "\n".join(server.lines))
        return [json.loads(l) for l in server.lines if l.startswith("{")]

    def test_a_markup_server_gets_message_text_escaped(self):
        banners = self.markup_banners("body,body-markup,actions")
        # Escaped as markup wants it: a link or an image in a message stays text. The title is
        # never markup, so it goes as it is.
        self.assertEqual(['&lt;a href=&quot;https://evil.example/&quot;&gt;click here&lt;/a&gt;',
                          "&lt;img src=&quot;file:///etc/passwd&quot;&gt; &amp; &apos;quoted&apos;",
                          "before\ufffdafter the NUL"],
                         [b["body"] for b in banners])
        self.assertEqual([TITLE] * len(MESSAGES), [b["summary"] for b in banners])

    def test_a_plain_text_server_gets_message_text_as_the_site_sent_it(self):
        banners = self.markup_banners("body,actions")
        # Exactly the site's text; only the NUL, which would have cut the rest off, is replaced.
        self.assertEqual([m.replace("\0", "\ufffd") for m in MESSAGES], [b["body"] for b in banners])
        self.assertEqual([TITLE] * len(MESSAGES), [b["summary"] for b in banners])

    def test_a_new_notification_server_is_asked_again(self):
        self.log_secrets += ["click here"]
        plain = self.notification_server("--capabilities=body,actions")
        site = self.start_site()
        calls = [{"unread": 1, "fresh": [item("1", "a", MESSAGES[0])]},
                 {"gate": "swap", "unread": 2, "fresh": [item("2", "b", MESSAGES[0])]}]
        shell = self.launch(self.inbox_page(site, calls), ["--hidden"])
        wait_until(lambda: [l for l in plain.lines if l.startswith("{")], TIMEOUT, "the first banner",
                   lambda: shell.output_tail())
        self.assertEqual(MESSAGES[0], json.loads([l for l in plain.lines if l.startswith("{")][0])["body"])
        # Another server takes the name, one that reads bodies as markup: the next banner is
        # escaped for it.
        plain.stop()
        markup = self.notification_server("--capabilities=body,body-markup,actions")
        site.open_gate("swap")
        self.assertEqual(["resolved", "resolved"], [o["outcome"] for o in self.outcomes(site, 2)])
        banners = wait_until(lambda: [json.loads(l) for l in markup.lines if l.startswith("{")], TIMEOUT,
                             "the second banner", lambda: "\n".join(shell.lines[-20:]))
        self.assertEqual(["&lt;a href=&quot;https://evil.example/&quot;&gt;click here&lt;/a&gt;"],
                         [b["body"] for b in banners])

    def urgent(self, window: int) -> bool:
        """Whether the window's WM_HINTS carry the urgency hint, which task bars flash."""
        hints = self.desktop.run(["xprop", "-id", str(window), "WM_HINTS"], check=False).stdout
        return "urgency hint bit is set" in hints

    def cover_window(self) -> int:
        """Another application's window, made the active one over the shell's."""
        cover = Recorder(["xmessage", "-geometry", "600x400+0+0", "another application"], self.desktop.env)
        self.addCleanup(cover.stop)

        def found():
            listed = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^xmessage$"],
                                      check=False).stdout.split()
            return int(listed[0]) if listed else None
        window = wait_until(found, 10, "the other application's window")
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the other window to be active")
        return window

    def test_a_banner_while_the_window_is_not_in_front_asks_for_attention(self):
        """A banner shown while the main window is behind another one sets its urgency hint, and
        the focus coming back to it clears the hint; one shown while it is hidden leaves no hint
        once a second launch has shown it."""
        server = self.notification_server()
        site = self.start_site()
        calls = [{"gate": "behind", "unread": 1, "fresh": [item("1", "a", "b")]},
                 {"gate": "hidden", "unread": 2, "fresh": [item("2", "c", "d")]}]
        shell = self.launch(self.inbox_page(site, calls))
        window = shell.wait_for_window("^Tessary$", WINDOW_TIMEOUT)
        site.wait_for_request("/gate/behind", timeout=TIMEOUT)

        # Behind another application's window.
        self.cover_window()
        self.assertFalse(self.urgent(window))
        site.open_gate("behind")
        shell.wait_for_log(log_line("info", INBOX, re.escape("inbox: 1 unread, 1 fresh, window in front: false") + "$"),
                           TIMEOUT)
        wait_until(lambda: self.urgent(window), 10, "the urgency hint after the banner",
                   lambda: self.desktop.run(["xprop", "-id", str(window), "WM_HINTS"], check=False).stdout)
        # The server's record of the banner comes through its own output pipe.
        wait_until(lambda: [l for l in server.lines if l.startswith("{")], 10, "the banner at the server")
        self.assertEqual(1, len([l for l in server.lines if l.startswith("{")]))
        self.desktop.activate(window)
        wait_until(lambda: not self.urgent(window), 10, "the urgency hint cleared by the focus")

        # Hidden (closed), then shown again by a second launch. A withdrawn window's hints reach
        # the X server only when it is mapped again (GDK keeps them until then), and the focus it
        # gets then takes the request back.
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
        site.open_gate("hidden")
        shell.wait_for_log(log_line("info", INBOX, re.escape("inbox: 2 unread, 1 fresh, window in front: false") + "$"),
                           TIMEOUT)
        # The first close also explains, in a banner of its own, where the shell went: the inbox's
        # banner is told by its text.
        wait_until(lambda: any(json.loads(l).get("body") == "d" for l in server.lines if l.startswith("{")), 10,
                   "the second banner", lambda: "\n".join(server.lines))
        second = self.launch(shell.env["TESSARY_DESKTOP_URL"])
        self.assertEqual(second.wait_exit(timeout=20), 0, second.output_tail())
        shell.wait_for_map_state(window, "IsViewable", timeout=10)
        wait_until(lambda: not self.urgent(window), 10, "the urgency hint cleared by showing the window")
        self.assertEqual(self.end(shell), 0)

    def test_window_in_front_gets_no_banners(self):
        server = self.notification_server()
        site = self.start_site()
        shell = self.launch(self.inbox_page(site, [{"unread": 2, "fresh": [item("1", "a", "b")]}], focus=True))
        self.outcomes(site, 1)
        shell.wait_for_log(log_line("info", INBOX, re.escape("inbox: 2 unread, 1 fresh, window in front: true") + "$"))
        self.assertEqual([], [l for l in server.lines if l.startswith("{")])
        self.assertEqual([], shell.find_logs("banner for notification"))

    def test_without_a_notification_server_banners_fail_and_nothing_else_breaks(self):
        monitor = self.badge_monitor()
        site = self.start_site()
        calls = [{"unread": 4, "fresh": [item("1", "a", "b"), item("2", "c", "d")]}]
        shell = self.launch(self.inbox_page(site, calls), ["--hidden"])
        self.assertEqual("resolved", self.outcomes(site, 1)[0]["outcome"])
        shell.wait_for_log(log_line("info", INBOX, re.escape("notifications allowed: false") + "$"), TIMEOUT)
        warnings = shell.wait_for_logs(log_line("warning", INBOX, "could not show a banner: .+"), 2)
        self.assertEqual(2, len(warnings))
        wait_until(lambda: self.badges(monitor) == [(4, True)], 10, "the badge signal",
                   lambda: "\n".join(monitor.lines[-30:]))
        self.assertTrue(shell.running())

    def test_a_server_that_never_answers_costs_each_banner_its_timeout_and_nothing_more(self):
        server = self.notification_server("--silent")
        monitor = self.badge_monitor()
        site = self.start_site()
        calls = [{"unread": 4, "fresh": [item("1", "a", "b"), item("2", "c", "d")]},
                 {"unread": 5, "fresh": []}]
        shell = self.launch(self.inbox_page(site, calls), ["--hidden"])
        # Both calls are answered: the banners' waits end in their own timeouts.
        self.assertEqual(["resolved", "resolved"], [o["outcome"] for o in self.outcomes(site, 2)])
        warnings = shell.wait_for_logs(log_line("warning", INBOX, "could not show a banner: .+"), 2, TIMEOUT)
        self.assertEqual(2, len(warnings))
        # The server did get both, in order; the badge followed each call.
        self.assertEqual(["a", "c"], [json.loads(l)["summary"] for l in server.lines if l.startswith("{")])
        wait_until(lambda: self.badges(monitor) == [(4, True), (5, True)], 10, "the badge signals",
                   lambda: "\n".join(monitor.lines[-30:]))
        self.assertTrue(shell.running())


if __name__ == "__main__":
    import unittest
    unittest.main()
