"""End-to-end tests of the connect loop: the main window starts on the built-in connect page,
probes "/robots.txt" on the start URL's origin, and moves to the start URL once the site answers
below 500. The real `tessary` binary where one probe decides; where a test needs several probes
or a probe that times out, the shell's own set-up in shell_probe with the retry period and the
probe limit shortened (the 10 s and 8 s of the shipped binary are proved in the unit tests).

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_connect
"""

import socket
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.support.desktop import free_port, wait_until  # noqa: E402
from tests.support.e2e import (WINDOW_TIMEOUT, DesktopTestCase, connect_warning,  # noqa: E402
                               page_loaded)

# The loop's timing in the driven tests: the wait after a failed probe ended, and a probe's
# overall limit.
RETRY_PERIOD = 1.5
PROBE_LIMIT = 5.0
UNREACHABLE = r"unreachable: "


def chat_reports(path):
    return lambda report: report.get("page") == "chat" and report.get("path") == path


class SiteUpTest(DesktopTestCase):
    """Any answer below 500 proves the server is up; the window then loads the start URL,
    query and all, while the log shows it without the query."""

    CASES = [
        # robots.txt status, start URL path (with query)
        (200, "/chat"),
        (404, "/chat"),
        (499, "/chat"),
        (301, "/chat"),
        (200, "/chat?room=7&name=a%20b"),
    ]

    def test_site_that_answers_is_opened(self):
        for status, path in self.CASES:
            with self.subTest(robots=status, path=path):
                site = self.start_site(robots_status=status)
                shell = self.launch(site.url(path))
                try:
                    shell.wait_for_window(timeout=WINDOW_TIMEOUT)
                    probe = site.wait_for_request("/robots.txt", timeout=15)
                    self.assertEqual(probe.path, "/robots.txt")  # no query on the probe
                    opened = site.wait_for_request(path, timeout=15)
                    self.assertEqual(opened.path, path)
                    site.wait_for_reports(1, timeout=15, where=chat_reports(path))
                    shell.wait_for_log(page_loaded(site.url("/chat")), timeout=10)
                    # The query never reaches the log, and no probe failed.
                    self.assertEqual(shell.find_logs(r"room=7|name=a"), [])
                    self.assertEqual(shell.find_logs(UNREACHABLE), [])
                    self.assertEqual(len(site.requests_for("/robots.txt")), 1)
                    self.assertEqual(self.end(shell), 0)
                finally:
                    shell.terminate()  # the next case needs the single instance gone
                    site.stop()


class SiteDownTest(DesktopTestCase):
    def test_site_down_at_start_is_opened_once_it_comes_up(self):
        port = free_port()
        origin = f"http://127.0.0.1:{port}"
        shell = self.launch_driven(origin + "/chat", retry_period=RETRY_PERIOD)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        warning = shell.wait_for_log(connect_warning(origin), timeout=15)
        # A transport failure carries the HTTP client's text, not a status.
        self.assertNotRegex(warning.group(1), r"^answered ")

        site = self.start_site(port=port)
        site.wait_for_request("/robots.txt", timeout=RETRY_PERIOD + 5)
        site.wait_for_request("/chat", timeout=10)
        site.wait_for_reports(1, timeout=15, where=chat_reports("/chat"))
        shell.wait_for_log(page_loaded(origin + "/chat"), timeout=10)
        self.assertTrue(self.desktop.is_viewable(window))
        self.assertEqual(shell.windows(visible_only=True), [window])

    def test_default_port_is_left_out_of_the_log(self):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", 80)) == 0:
                self.skipTest("something listens on 127.0.0.1:80")
        shell = self.launch("http://127.0.0.1:80/chat")
        shell.wait_for_log(connect_warning("http://127.0.0.1"), timeout=WINDOW_TIMEOUT)
        self.assertEqual(shell.find_logs(r"127\.0\.0\.1:80 unreachable"), [])


class ServerErrorTest(DesktopTestCase):
    def test_server_error_is_unreachable_and_retried(self):
        site = self.start_site(robots_status=502)
        shell = self.launch_driven(site.url("/chat"), retry_period=RETRY_PERIOD)
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(connect_warning(site.origin, "answered 502"), timeout=15)

        # The loop keeps trying, one probe per period, and never opens the site meanwhile.
        first, second = site.wait_for_requests("/robots.txt", 2,
                                               timeout=RETRY_PERIOD + PROBE_LIMIT + 5)
        self.assertGreaterEqual(second.at - first.at, RETRY_PERIOD - 0.2,
                                "the loop probed again without waiting")
        shell.wait_for_logs(connect_warning(site.origin, "answered 502"), 2, timeout=10)
        self.assertEqual(site.requests_for("/chat"), [])

        # The next probe after the site recovers opens it.
        site.configure(robots_status=200)
        site.wait_for_requests("/robots.txt", 3, timeout=RETRY_PERIOD + PROBE_LIMIT + 5)
        site.wait_for_request("/chat", timeout=10)
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=10)

    def test_status_500_is_the_first_failure(self):
        site = self.start_site(robots_status=500)
        shell = self.launch(site.url("/chat"))
        shell.wait_for_log(connect_warning(site.origin, "answered 500"), timeout=WINDOW_TIMEOUT)
        self.assertEqual(site.requests_for("/chat"), [])


class SlowServerTest(DesktopTestCase):
    def test_hanging_server_fails_the_probe_without_blocking_the_window(self):
        site = self.start_site(robots_mode="hang")
        shell = self.launch_driven(site.url("/chat"), retry_period=60.0, probe_limit=PROBE_LIMIT)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        probe = site.wait_for_request("/robots.txt", timeout=15)

        # While the probe hangs, the window still reacts: a close request hides it at once,
        # before the probe gives up.
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=5)
        self.assertEqual(shell.find_logs(UNREACHABLE), [],
                         "the window only reacted after the probe had ended")

        warning = shell.wait_for_log(connect_warning(site.origin), timeout=PROBE_LIMIT + 10)
        self.assertRegex(warning.group(1), r"(?i)time[d ]?\s*out")
        # Measured from the moment the site saw the request, which on a busy machine comes a
        # good part of a second after the shell started its probe (a clean run once saw 0.22 s):
        # a limit cut short (a wrong unit, a second timer) still ends the probe far earlier.
        self.assertGreaterEqual(time.monotonic() - probe.at, PROBE_LIMIT - 1.0,
                                "the probe gave up before its time limit")
        self.assertEqual(site.requests_for("/chat"), [])
        self.assertTrue(shell.running())

    def test_endless_body_does_not_hold_the_probe(self):
        site = self.start_site(robots_mode="endless")
        shell = self.launch(site.url("/chat"))
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        probe = site.wait_for_request("/robots.txt", timeout=15)
        # Well inside the probe's limit: the body is never read.
        site.wait_for_request("/chat", timeout=max(1.0, 5.0 - (time.monotonic() - probe.at)))
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=10)
        self.assertEqual(shell.find_logs(UNREACHABLE), [])


if __name__ == "__main__":
    unittest.main()
