"""The command bridge's grants, end to end: who may call which command, from which window and
which document, with real WebKit, the real bridge and the real command table.

The built-in pages in "main" and "quick" and a pop-up window are hosted by shell_probe (the
shell's own backend and bridge, windows labelled as the shell labels them); the site in the main
window and its cross-origin iframe run in the real `tessary` binary."""

from __future__ import annotations

import os
import re
import subprocess
import urllib.parse
from pathlib import Path

from tests.support.desktop import wait_until
from tests.support.e2e import DesktopTestCase

VALID_CALLS = ["connect_retry", "quick_hide", "quick_send", "desktop_chrome", "desktop_inbox",
               "window_start_dragging", "notification_permission_granted"]
REMOTE_SET = {"desktop_chrome", "desktop_inbox", "window_start_dragging",
              "notification_permission_granted", "window_toggle_maximize"}
# Handlers that land with their own modules answer plainly that they are not there yet.
PENDING = {"quick_hide", "quick_send", "desktop_chrome", "desktop_inbox"}
ARGUMENT_CALLS = {
    "desktop_inbox:no-unread": ("desktop_inbox", 'missing argument "unread"'),
    "desktop_inbox:unread-string": ("desktop_inbox", 'invalid argument "unread"'),
    "desktop_inbox:unread-negative": ("desktop_inbox", 'invalid argument "unread"'),
    "desktop_inbox:unread-too-big": ("desktop_inbox", 'invalid argument "unread"'),
    "desktop_inbox:bad-item": ("desktop_inbox", 'invalid argument "fresh"'),
    "quick_send:no-text": ("quick_send", 'missing argument "text"'),
    "quick_send:number-text": ("quick_send", 'invalid argument "text"'),
    "desktop_chrome:overlay-string": ("desktop_chrome", 'invalid argument "overlay"'),
}
REPORT_TIMEOUT = 60.0
NOTIFICATION_SERVER = Path(__file__).resolve().parents[1] / "support" / "notification_server.py"


def refused(command: str) -> str:
    return f"command {command} is not allowed here"


def not_available(command: str) -> str:
    return f"command {command} is not available in this version of the shell"


def probe_binary() -> Path:
    return Path(os.environ.get("TESSARY_SHELL_PROBE",
                               Path(__file__).resolve().parents[2] / "build/tests/shell_probe"))


class BridgeGrants(DesktopTestCase):
    def outcomes(self, site, page: str) -> dict[str, dict]:
        """Waits for the page's closing report and returns its outcomes by call name."""
        site.wait_for_reports(1, timeout=REPORT_TIMEOUT, where=lambda r: r.get("page") == page and r.get("done"))
        reports = [r for r in site.reports if r.get("page") == page and "call" in r]
        self.assertNotIn("no-bridge", [r.get("outcome") for r in site.reports if r.get("page") == page])
        return {r["call"]: r for r in reports}

    def assert_matrix(self, outcomes: dict[str, dict], allowed: set[str], page: str):
        for call in VALID_CALLS:
            with self.subTest(page=page, call=call):
                got = outcomes[call]
                if call not in allowed:
                    self.assertEqual(("rejected", refused(call)), (got["outcome"], got.get("message")))
                elif call in PENDING:
                    self.assertEqual(("rejected", not_available(call)), (got["outcome"], got.get("message")))
                else:
                    self.assertEqual("resolved", got["outcome"], got)

    def assert_argument_errors(self, outcomes: dict[str, dict], allowed: set[str], page: str):
        for call, (command, message) in ARGUMENT_CALLS.items():
            with self.subTest(page=page, call=call):
                got = outcomes[call]
                self.assertEqual("rejected", got["outcome"])
                if command in allowed:
                    self.assertTrue(got["message"].startswith(message), got["message"])
                else:
                    self.assertEqual(refused(command), got["message"])
        with self.subTest(page=page, call="no_such_thing"):
            self.assertEqual(("rejected", "no such command: no_such_thing"),
                             (outcomes["no_such_thing"]["outcome"], outcomes["no_such_thing"]["message"]))

    def test_builtin_pages_and_popups(self):
        site = self.start_site()
        # The connect page's retry starts the connect loop; a site that answers 503 keeps the
        # page. The pop-up shows that site, whose origin "main" is granted the remote set: only
        # a content manager of the pop-up's own has its calls judged as "popup-0".
        granted = self.start_site(robots_status=503)
        probe = self.desktop.launch(["builtin", site.origin],
                                    {"TESSARY_DESKTOP_URL": f"{granted.origin}/chat"},
                                    binary=probe_binary())
        self.shells.append(probe)
        expected = {"main": {"connect_retry"}, "quick": {"quick_hide", "quick_send"}, "popup-0": set()}
        for page, allowed in expected.items():
            outcomes = self.outcomes(site, page)
            self.assert_matrix(outcomes, allowed, page)
            self.assert_argument_errors(outcomes, allowed, page)
        self.assertEqual(None, outcomes_value(self.outcomes(site, "main"), "connect_retry"))
        probe.wait_for_log(re.escape(f"window.open -> in-app popup: {granted.origin.replace(':' + str(granted.port), '')}/bridge.html"))

    def test_same_host_on_another_port_is_refused(self):
        site = self.start_site()
        other = self.start_site()
        page = f"{other.origin}/bridge.html?as=other-port&args=1&report={site.origin}"
        probe = self.desktop.launch(["main-url", page], {"TESSARY_DESKTOP_URL": f"{site.origin}/chat"},
                                    binary=probe_binary())
        self.shells.append(probe)
        outcomes = self.outcomes(site, "other-port")
        self.assert_matrix(outcomes, set(), "other-port")
        self.assert_argument_errors(outcomes, set(), "other-port")

    def test_notification_permission_follows_the_notification_server(self):
        # Debian's own interpreter: the GObject bindings come as a Debian package.
        server = subprocess.Popen(["/usr/bin/python3", str(NOTIFICATION_SERVER)], env=self.desktop.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  start_new_session=True)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        self.assertEqual("ready", server.stdout.readline().strip())
        site = self.start_site()
        self.launch(f"{site.origin}/bridge.html?as=granted")
        self.assertIs(True, outcomes_value(self.outcomes(site, "granted"), "notification_permission_granted"))

    def test_site_in_main_and_cross_origin_iframe(self):
        site = self.start_site()
        other = self.start_site()
        child = f"{other.origin}/bridge.html?as=iframe&args=1&report={site.origin}"
        start = f"{site.origin}/frame.html?" + urllib.parse.urlencode(
            {"as": "site", "args": "1", "maximize": "1", "src": child})
        shell = self.launch(start)
        outcomes = self.outcomes(site, "site")
        self.assert_matrix(outcomes, REMOTE_SET, "site")
        self.assert_argument_errors(outcomes, REMOTE_SET, "site")
        # No notification server runs on the test's private bus.
        self.assertIs(False, outcomes_value(outcomes, "notification_permission_granted"))
        self.assertEqual("resolved", outcomes["window_toggle_maximize"]["outcome"])
        window = shell.wait_for_window()
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.desktop.net_wm_state(window),
                   10.0, "the main window maximized by the site")

        framed = self.outcomes(site, "iframe")
        self.assert_matrix(framed, set(), "iframe")
        self.assert_argument_errors(framed, set(), "iframe")


def outcomes_value(outcomes: dict[str, dict], call: str):
    return outcomes[call].get("value")
