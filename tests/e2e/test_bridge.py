"""The command bridge's grants, end to end: who may call which command, from which window and
which document, with real WebKit, the real bridge and the real command table.

The built-in pages in "main" and "quick" and a pop-up window are hosted by shell_probe (the
shell's own backend and bridge, windows labelled as the shell labels them); the site in the main
window and its cross-origin iframe run in the real `tessary` binary."""

from __future__ import annotations

import os
import re
import subprocess
import sys
import urllib.parse

from tests.support.desktop import wait_until
from tests.support.e2e import DesktopTestCase, probe_binary
from tests.support.services import NOTIFICATION_SERVER

VALID_CALLS = ["connect_retry", "quick_hide", "quick_send", "desktop_chrome", "desktop_inbox",
               "window_start_dragging", "notification_permission_granted"]
REMOTE_SET = {"desktop_chrome", "desktop_inbox", "window_start_dragging",
              "notification_permission_granted", "window_toggle_maximize"}
ARGUMENT_CALLS = {
    "desktop_inbox:no-unread": ("desktop_inbox", 'missing argument "unread"'),
    "desktop_inbox:unread-string": ("desktop_inbox", 'invalid argument "unread"'),
    "desktop_inbox:unread-negative": ("desktop_inbox", 'invalid argument "unread"'),
    "desktop_inbox:unread-too-big": ("desktop_inbox", 'invalid argument "unread"'),
    "desktop_inbox:bad-item": ("desktop_inbox", 'invalid argument "fresh"'),
    "quick_send:no-text": ("quick_send", 'missing argument "text"'),
    "quick_send:number-text": ("quick_send", 'invalid argument "text"'),
    "desktop_chrome:overlay-string": ("desktop_chrome", 'invalid argument "overlay"'),
    "surrogate:text": ("quick_send", "invalid arguments: a string holds a lone UTF-16 surrogate"),
    "surrogate:overlay": ("desktop_chrome", "invalid arguments: a string holds a lone UTF-16 surrogate"),
}
# Names no row grants, whoever calls: an unknown one, and one cut in half by slice() (its lone
# surrogate comes back as U+FFFD).
UNGRANTED_NAMES = {"no_such_thing": "no_such_thing", "surrogate:name": "desktop_chrome\ufffd"}
# Documents a site uses for untrusted content: none of them is the site.
OPAQUE_FRAMES = ["blob", "sandboxed-blob", "data", "sandboxed-site"]
# The UI thread's longest round trip during three 128 MB calls. Decoding them on the UI thread
# stalls it for seconds (19 s measured); off it, the round trip stays near 60 ms on a quiet
# machine. The bound leaves room for a loaded one: a timing this test only uses to tell the two
# apart, not to measure speed (the figure is printed).
STALL_LIMIT_MS = 1000.0
REPORT_TIMEOUT = 60.0


def refused(command: str) -> str:
    return f"command {command} is not allowed here"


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
        for call, name in UNGRANTED_NAMES.items():
            with self.subTest(page=page, call=call):
                self.assertEqual(("rejected", refused(name)),
                                 (outcomes[call]["outcome"], outcomes[call].get("message")))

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

    def test_opaque_and_borrowed_origins_get_nothing(self):
        site = self.start_site()
        self.launch(f"{site.origin}/opaque.html")
        # The site itself, the frames' parent, keeps its commands.
        parent = self.outcomes(site, "opaque-parent")
        self.assert_matrix(parent, REMOTE_SET, "opaque-parent")
        for page in OPAQUE_FRAMES:
            outcomes = self.outcomes(site, page)
            self.assert_matrix(outcomes, set(), page)
            self.assert_argument_errors(outcomes, set(), page)

    def test_a_builtin_page_framed_by_a_remote_page_is_refused(self):
        site = self.start_site()
        framer = f"{site.origin}/frame.html?" + urllib.parse.urlencode(
            {"as": "framer", "src": "tessary-shell://app/connect.html"})
        probe = self.desktop.launch(["main-url", framer], {"TESSARY_DESKTOP_URL": f"{site.origin}/chat"},
                                    binary=probe_binary())
        self.shells.append(probe)
        # The framer's own calls (one round trip and one report each) start once its frame has
        # loaded or been refused: a framed connect page would have reported its first call by
        # the time they are done.
        self.outcomes(site, "framer")
        framed = [r for r in site.reports if r.get("page") == "framed-builtin" and "call" in r]
        for report in framed:
            with self.subTest(call=report["call"]):
                self.assertEqual("rejected", report["outcome"], report)
        self.assertEqual([], framed, "a remote page framed the connect page")

    def test_a_huge_call_from_a_refused_frame_does_not_stall_the_ui_thread(self):
        site = self.start_site()
        other = self.start_site()
        big = f"{other.origin}/bigcall.html?" + urllib.parse.urlencode({"report": site.origin})
        host = f"{site.origin}/frame.html?" + urllib.parse.urlencode({"as": "host", "src": big})
        # The round trips come from a second window, whose page runs in its own web process: the
        # page building the huge call holds up only its own.
        pinger = f"{site.origin}/pinger.html?ms=300000"
        probe = self.desktop.launch(["pair", host, pinger], {"TESSARY_DESKTOP_URL": f"{site.origin}/chat"},
                                    binary=probe_binary())
        self.shells.append(probe)
        site.wait_for_reports(1, timeout=180, where=lambda r: r.get("page") == "bigcall" and r.get("done"))
        calls = [r for r in site.reports if r.get("page") == "bigcall" and "phase" in r]
        answered = [r for r in calls if r["phase"] == "answered"]
        self.assertEqual(3, len(answered), calls)
        for answer in answered:
            self.assertEqual(("rejected", refused("desktop_inbox")), (answer["outcome"], answer.get("message")))
        start = min(r["at"] for r in calls if r["phase"] == "start")
        end = max(r["at"] for r in answered)
        # The batch holding the last call's answer may still be on its way.
        site.wait_for_reports(1, timeout=10, where=lambda r: r.get("page") == "pinger" and any(
            at > end for at, _ in r.get("pings", [])))
        pings = [(at, ms) for r in site.reports if r.get("page") == "pinger" for at, ms in r.get("pings", [])
                 if start <= at <= end]
        self.assertGreaterEqual(len(pings), 10, "too few round trips during the calls to judge")
        worst = max(ms for _, ms in pings)
        print(f"\nlargest UI round trip during 3 calls of 128 MB: {worst:.1f} ms over {len(pings)} calls",
              file=sys.stderr)
        print(f"longest UI round trip during the huge calls: {worst:.0f} ms")
        self.assertLess(worst, STALL_LIMIT_MS, f"the UI thread stalled for {worst:.0f} ms")

    def test_large_calls_from_the_site(self):
        site = self.start_site()
        # 9 MiB of arguments is over the limit; 4 MiB is under it and decoded off the UI thread.
        page = f"{site.origin}/bigcall.html?" + urllib.parse.urlencode({"as": "granted-big", "mb": "9,4"})
        self.launch(page)
        site.wait_for_reports(1, timeout=REPORT_TIMEOUT,
                              where=lambda r: r.get("page") == "granted-big" and r.get("done"))
        answers = [(r["outcome"], r.get("message")) for r in site.reports
                   if r.get("page") == "granted-big" and r.get("phase") == "answered"]
        over = 9 * 1024 * 1024 + len('{"unread":1,"fresh":[],"pad":""}')
        self.assertEqual([("rejected", f"invalid arguments: the call is {over} characters long, "
                                       "over the limit of 8388608"),
                          # Decoded in full and handled: the inbox answers null.
                          ("resolved", None)], answers)

    def test_a_flood_of_calls_and_a_deeply_nested_argument_leave_the_shell_answering(self):
        site = self.start_site()
        shell = self.launch(f"{site.origin}/flood.html?count=10000&depth=100000")
        site.wait_for_reports(1, timeout=REPORT_TIMEOUT * 2,
                              where=lambda r: r.get("page") == "flood" and r.get("done"))
        phases = {r["phase"]: r for r in site.reports if r.get("page") == "flood"}
        # Every one of 10,000 concurrent calls gets its own answer, from the argument check.
        self.assertEqual({'rejected: invalid argument "overlay": expected a boolean': 10000}, phases["concurrent"]["messages"])
        # 100,000 levels are more than the page's own JSON takes; 2,000 reach the shell, which
        # decodes them and refuses the argument; the shell then still answers the next call.
        self.assertEqual(("rejected", "arguments are not JSON: Maximum call stack size exceeded."),
                         (phases["deep"]["outcome"], phases["deep"].get("message")))
        self.assertEqual(("rejected", 'invalid argument "overlay": expected a boolean'),
                         (phases["nested"]["outcome"], phases["nested"].get("message")))
        self.assertEqual(("resolved", None), (phases["after"]["outcome"], phases["after"].get("value")))
        self.assertTrue(shell.running())


def outcomes_value(outcomes: dict[str, dict], call: str):
    return outcomes[call].get("value")
