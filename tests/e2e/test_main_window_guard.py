"""The main window stays on the site, pop-ups and frames in them get no command, and the shell
recovers from its web process ending: the shell's own set-up on the real backend (shell_probe's
"shell" mode), the test site on 127.0.0.1 as the site, a second test site on another port as
another origin (its host is the site's, so pop-ups of it open in the app), and a recording
default handler standing in for the user's browser."""

from __future__ import annotations

import json
import os
import re
import signal
import urllib.parse
from pathlib import Path

from tests.support.browser import RecordingBrowser
from tests.support.desktop import log_line, wait_until
from tests.support.e2e import DesktopTestCase, WINDOW_TIMEOUT, page_loaded, probe_binary

ROOT = "tessary_desktop_lib"
POPUPS = "tessary_desktop_lib::popups"
TIMEOUT = 20.0


class MainWindowGuard(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.site = self.start_site()
        self.other = self.start_site()
        self.browser = RecordingBrowser(self.desktop, ["x-scheme-handler/http", "x-scheme-handler/https"])

    # Helpers -------------------------------------------------------------------------------

    def start(self, page: str = "/opener.html", retry_period: float | None = None):
        env = {"TESSARY_DESKTOP_URL": self.site.url(page)}
        if retry_period is not None:
            env["TESSARY_TEST_RETRY_PERIOD_MS"] = str(int(retry_period * 1000))
        self.shell = self.desktop.launch(["shell"], env, binary=probe_binary(), stdin=True)
        self.shells.append(self.shell)
        self.shell.wait_for_log(page_loaded(self.site.url(page.split("?")[0])), timeout=WINDOW_TIMEOUT)

    def run_js(self, script: str):
        self.shell.send("eval " + script)
        self.shell.wait_for_log(re.escape("done eval " + script) + "$", timeout=TIMEOUT)

    def call(self, function: str, *args):
        self.run_js(f"window.{function}({', '.join(json.dumps(a) for a in args)})")

    def send(self, verb: str, rest: str):
        self.shell.send(f"{verb} {rest}")
        self.shell.wait_for_log(re.escape(f"done {verb} {rest}") + "$", timeout=TIMEOUT)

    def report(self, site, where) -> dict:
        return site.wait_for_reports(1, TIMEOUT, where)[-1]

    def popup_loaded(self, name: str) -> dict:
        return self.report(self.other, lambda r: r.get("page") == "popup" and r.get("name") == name
                           and r.get("event") == "load")

    def opened_urls(self) -> list[str]:
        return self.browser.opened_urls()

    def routes_reach_the_site(self):
        """An app link and a quick question sent now arrive at the site, query and all."""
        self.send("open", "/chat/thread/42?ref=mail")
        self.site.wait_for_request("/chat/thread/42", timeout=TIMEOUT)
        self.send("open", "/chat?q=where+is+it")
        request = self.site.wait_for_request("/chat", timeout=TIMEOUT)
        self.assertIn("q=where+is+it", request.path)
        # Nothing of the user's reached the other origin (the page it asked for is its own).
        self.assertEqual([], [r.path for r in self.other.requests
                              if r.path.startswith("/chat/") or "q=" in r.path])

    # Tests ---------------------------------------------------------------------------------

    def test_a_popup_cannot_take_its_opener_to_another_origin(self):
        self.start()
        self.call("__open", "hostile", self.other.url("/popup.html?name=hostile"))
        self.assertTrue(self.popup_loaded("hostile")["hasOpener"])
        target = self.other.url("/chat.html?stolen=1")
        self.call("__post", "hostile", {"navigateOpener": target})
        self.shell.wait_for_log(log_line("warning", ROOT, re.escape(
            "main window: refused navigation to http://127.0.0.1/chat.html") + "$"), timeout=TIMEOUT)
        # The opener's page is still the site's and still answers.
        self.call("__where", "after")
        self.report(self.site, lambda r: r.get("page") == "opener" and r.get("name") == "after")
        self.assertEqual([], self.shell.find_logs(re.escape("page loaded: http://127.0.0.1/chat.html")))
        # The sign-in pop-up keeps its opener: its messages still arrive.
        self.call("__post", "hostile", {"title": "Still talking"})
        # A pop-up's title carries its host.
        self.shell.wait_for_window("^Still talking \u2013 ", timeout=TIMEOUT)
        self.routes_reach_the_site()

    def test_a_plain_click_on_a_link_off_the_site_opens_the_browser(self):
        self.start()
        target = self.other.url("/chat.html?from=click")
        self.call("__aim", target)
        main = self.shell.wait_for_window("^Tessary$")
        self.desktop.activate(main)
        self.desktop.run(["xdotool", "mousemove", "--window", str(main), "60", "40", "click", "1"])
        wait_until(lambda: target in self.opened_urls(), TIMEOUT, "the link to reach the browser",
                   lambda: self.shell.output_tail())
        self.shell.wait_for_log(log_line("info", POPUPS, re.escape(
            "link -> system browser: http://127.0.0.1/chat.html") + "$"))
        self.assertEqual([], self.other.requests_for("/chat.html"))
        self.routes_reach_the_site()

    def test_a_site_frame_inside_a_popup_gets_no_command(self):
        self.start()
        framed = self.site.url("/bridge.html?as=framed-in-popup")
        page = self.other.url("/frame.html?" + urllib.parse.urlencode(
            {"as": "popup-top", "src": framed, "report": self.site.origin}))
        self.call("__open", "framer", page)
        done = self.report(self.site, lambda r: r.get("page") == "framed-in-popup" and r.get("done"))
        calls = [r for r in self.site.reports if r.get("page") == "framed-in-popup" and "call" in r]
        self.assertEqual(done["calls"], len(calls), calls)
        self.assertGreater(len(calls), 0)
        for got in calls:
            with self.subTest(call=got["call"]):
                self.assertEqual(("rejected", f"command {got['call']} is not allowed here"),
                                 (got["outcome"], got.get("message")))

    def test_a_call_from_a_popup_written_by_its_opener_is_answered(self):
        self.start()
        self.call("__writePopup", "written", "notification_permission_granted")
        started = self.report(self.site, lambda r: r.get("name") == "written" and r.get("outcome") == "started")
        self.assertTrue(started["bridge"], started)
        got = self.report(self.site, lambda r: r.get("name") == "written" and r.get("action") == "written"
                          and r.get("outcome") != "started")
        self.assertIn(got["outcome"], ("resolved", "rejected"), got)

    def test_past_eight_open_popups_window_open_is_refused(self):
        self.start()
        for index in range(9):
            self.call("__open", f"p{index}", self.site.url(f"/popup.html?name=p{index}&title=Pop-up {index}"))
        self.shell.wait_for_log(log_line("warning", POPUPS, re.escape(
            "window.open refused: 8 in-app popups are open already: http://127.0.0.1/popup.html") + "$"),
            timeout=TIMEOUT)
        got = [self.report(self.site, lambda r, i=i: r.get("name") == f"p{i}" and r.get("action") == "open")["gotWindow"]
               for i in range(9)]
        self.assertEqual([True] * 8 + [False], got)
        self.assertEqual([], self.opened_urls())

    def test_a_window_a_frame_asks_for_goes_to_the_browser(self):
        target = self.site.url("/popup.html?name=framed&title=Framed")
        framed = self.other.url("/opens.html?" + urllib.parse.urlencode({"url": target, "report": self.site.origin}))
        self.start("/frame.html?" + urllib.parse.urlencode({"src": framed}))
        self.report(self.site, lambda r: r.get("page") == "opens")
        wait_until(lambda: target in self.opened_urls(), TIMEOUT, "the frame's window to reach the browser",
                   lambda: self.shell.output_tail())
        self.shell.wait_for_log(log_line("info", POPUPS, re.escape(
            "popup-0: opened by a frame -> system browser: http://127.0.0.1/popup.html") + "$"))
        self.assertEqual([], self.shell.windows("^Framed( \u2013 .*)?$", visible_only=True))

    def kill_web_processes(self):
        pids = self.shell.web_processes()
        self.assertTrue(pids, "no web process to end")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        self.shell.wait_for_log(log_line("warning", ROOT, re.escape(
            "main window: web process ended: crashed") + "$"), timeout=TIMEOUT)

    def test_after_the_web_process_is_killed_the_site_comes_back_and_a_link_arrives(self):
        self.start("/chat", retry_period=2.0)
        loads = len(self.shell.find_logs(re.escape("page loaded: http://127.0.0.1/chat") + "$"))
        self.kill_web_processes()
        self.send("open", "/chat/thread/7?ref=crash")
        self.site.wait_for_request("/chat/thread/7", timeout=TIMEOUT)
        self.shell.wait_for_log(page_loaded(self.site.url("/chat/thread/7")), timeout=TIMEOUT)
        self.assertGreaterEqual(len(self.shell.find_logs(re.escape("page loaded: http://127.0.0.1/chat"))), loads)

    def test_a_web_process_webkit_ends_without_a_word_is_noticed_and_the_site_comes_back(self):
        """WebKit ends a web process for some reasons (the network process asks it to) without
        the termination signal, and reloads the view only once it is shown: the shell notices,
        with a page shown (its address goes blank) and with a load under way (it stops), and
        brings the site back itself, once each time."""
        self.start("/chat", retry_period=2.0)
        origin = self.site.url("/")
        for case in ("a page shown", "a load under way"):
            with self.subTest(case):
                start = len(self.shell.lines)
                if case == "a load under way":
                    # The page's answer is held back: the load is still going when the process ends.
                    self.send("open", "/held/slow-page")
                    self.site.wait_for_request("/held/slow-page", timeout=TIMEOUT)
                requests = len([r for r in self.site.requests if r[1].startswith("/chat")])
                self.send("end-web-process-unreported", origin)
                # The shell's handlers of the signal are blocked the first time, and stay so.
                blocked = "[1-9]" if case == "a page shown" else "0"
                self.shell.wait_for_log(f"^ended [1-9][0-9]* blocked {blocked}", timeout=10, start=start)
                self.shell.wait_for_log(log_line("warning", ROOT, re.escape(
                    "main window: web process ended: ended without a reason given") + "$"), timeout=TIMEOUT,
                    start=start)
                self.shell.wait_for_log(page_loaded(self.site.url("/chat")), timeout=TIMEOUT, start=start)
                self.assertGreater(len([r for r in self.site.requests if r[1].startswith("/chat")]), requests)
                self.assertEqual(1, len(self.shell.find_logs("main window: web process ended", start)))
        self.site.open_gate("slow-page")

    def test_the_crash_sequence_runs_to_the_end_with_the_shell_alive(self):
        self.start("/opener.html", retry_period=2.0)
        for index in range(3):
            self.call("__open", f"c{index}", self.site.url(f"/popup.html?name=c{index}"))
            self.report(self.site, lambda r, i=index: r.get("name") == f"c{i}" and r.get("event") == "load")
        self.kill_web_processes()
        self.send("open", "/chat?q=first")
        self.site.wait_for_request("/chat", timeout=TIMEOUT)
        self.send("reload", "")
        # The route comes while the reload's probe is out: it waits for the reloaded page, which
        # would otherwise replace it.
        self.send("open", "/calls.html?count=5000&commands=notification_permission_granted,desktop_inbox")
        self.site.wait_for_request("/calls.html", timeout=TIMEOUT)
        # Ten thousand calls take seconds on a quiet machine, longer beside other tests.
        done = self.site.wait_for_reports(1, 180.0, lambda r: r.get("page") == "calls" and r.get("done"))[-1]
        self.assertTrue(done)
        tallies = {r["command"]: r["tally"] for r in self.site.reports if r.get("page") == "calls" and "command" in r}
        self.assertEqual({"notification_permission_granted", "desktop_inbox"}, set(tallies))
        for command, tally in tallies.items():
            self.assertEqual(5000, sum(tally.values()), command)
        self.assertTrue(self.shell.running())
        # Alive and still answering: a route after the flood reaches the site.
        self.send("open", "/chat/thread/1?after=flood")
        self.site.wait_for_request("/chat/thread/1", timeout=TIMEOUT)
        self.assertTrue(self.shell.running())
