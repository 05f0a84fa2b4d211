"""App links end to end: `tessary <link>` with the shell running hands the link to it and routes
the main window; started cold, the link waits for the site. Links in other schemes are refused,
and no link's query reaches the log.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_links
"""

from __future__ import annotations

import re
import unittest

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, connect_warning, page_loaded

LINKS = "tessary_desktop_lib::links"
LINK = "tessary://chat/thread/42?ref=mail#top"
# The connect loop probes every 10 s while the site does not answer.
PROBE_PERIOD = 10.0


def routed(route: str) -> str:
    return log_line("info", LINKS, re.escape(f"link -> {route}") + "$")


def refused(scheme: str) -> str:
    return log_line("warning", LINKS, re.escape(f"ignored link with scheme {scheme}") + "$")


class LinkTest(DesktopTestCase):
    def hand_over(self, shell, link: str):
        """Launches `tessary <link>` beside the running shell; it must hand over and end."""
        second = self.launch(shell.env["TESSARY_DESKTOP_URL"], [link])
        self.assertEqual(second.wait_exit(timeout=20), 0, second.output_tail())
        self.assertEqual(second.windows(title=None), [])
        return second

    def assert_no_query_logged(self, shells):
        for shell in shells:
            self.assertEqual([], [l for l in shell.lines if "ref=mail" in l], shell.output_tail())
            for path in shell.log_dir.glob("*") if shell.log_dir.is_dir() else ():
                self.assertNotIn("ref=mail", path.read_text(errors="replace"), path)

    def test_links_handed_to_the_running_shell_route_the_site(self):
        site = self.start_site()
        shell = self.launch(site.url("/hooked/chat"))
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(page_loaded(site.url("/hooked/chat")), timeout=15)
        site.wait_for_reports(1, timeout=10, where=lambda r: r.get("page") == "chat")

        # Hidden first: the link brings the main window forward as it routes the site.
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)

        cases = [
            (LINK, "/chat/thread/42?ref=mail", "/chat/thread/42"),
            ("tessary://inbox/a/../b", "/inbox/b", "/inbox/b"),
            ("TESSARY://settings/", "/settings", "/settings"),
            ("tessary://", "/chat", "/chat"),
            ("tessary:settings", "/settings", "/settings"),  # no slashes: the path names the page
        ]
        others = []
        for count, (link, route, logged) in enumerate(cases, start=1):
            with self.subTest(link=link):
                start = len(shell.lines)
                others.append(self.hand_over(shell, link))
                shell.wait_for_log(routed(logged), timeout=10, start=start)
                hooks = site.wait_for_reports(count, timeout=10,
                                              where=lambda r: r.get("page") == "hook")
                self.assertEqual((route, None), (hooks[-1]["path"], hooks[-1]["id"]))
        shell.wait_for_map_state(window, "IsViewable", timeout=10)

        # Another scheme is refused with the warning and routes nothing.
        start = len(shell.lines)
        others.append(self.hand_over(shell, site.url("/chat?ref=mail")))
        shell.wait_for_log(refused("http"), timeout=10, start=start)
        others.append(self.hand_over(shell, "https://example.invalid/chat"))
        shell.wait_for_log(refused("https"), timeout=10, start=start)
        # So are links that are no URL (a port out of range) or not UTF-8 (which reach the running
        # shell as a second launch's bytes, not as a link).
        for link in ("tessary://chat:99999/x?ref=mail", "tessary://chat/\udcff?ref=mail"):
            with self.subTest(refused=link):
                begin = len(shell.lines)
                others.append(self.hand_over(shell, link))
                shell.wait_for_log(refused("tessary"), timeout=10, start=begin)
        self.assertEqual(len(site.wait_for_reports(len(cases), where=lambda r: r.get("page") == "hook")),
                         len(cases))
        self.assertEqual(shell.find_logs(r"link -> ", start=start), [])

        self.assertTrue(shell.running())
        self.assertEqual(self.end(shell), 0)
        self.assert_no_query_logged([shell, *others])

    def test_a_link_that_starts_the_shell_opens_once_the_site_answers(self):
        site = self.start_site(robots_status=503)
        shell = self.launch(site.url("/hooked/chat"), [LINK])
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(routed("/chat/thread/42"), timeout=15)
        shell.wait_for_log(connect_warning(site.origin, "answered 503"), timeout=15)
        self.assertEqual(site.requests_for("/chat/thread/42"), [])

        site.configure(robots_status=200)
        request = site.wait_for_request("/chat/thread/42", timeout=PROBE_PERIOD + 5)
        self.assertEqual(request.path, "/chat/thread/42?ref=mail")
        # The link took the start page's place: the site's start URL was never loaded.
        self.assertEqual(site.requests_for("/hooked/chat"), [])
        self.assert_no_query_logged([shell])

    def test_a_launch_with_a_refused_link_still_starts_the_shell(self):
        url = self.unreachable_url()
        # "\udcff" is the byte 0xff on the command line: not UTF-8.
        shell = self.launch(url, ["https://example.invalid/x?ref=mail", "tessary://chat:99999/x?ref=mail",
                                  "tessary://chat/\udcff?ref=mail"])
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(refused("https"), timeout=15)
        shell.wait_for_logs(refused("tessary"), 2, timeout=15)
        self.assertEqual(shell.find_logs(r"link -> "), [])
        self.assert_no_query_logged([shell])


if __name__ == "__main__":
    unittest.main()
