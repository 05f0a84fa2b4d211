"""The connect loop driven the way the menu, links and the connect page drive it: retry from the
page's button and from the "online" event, routes deferred while the site is down, Reload, and
Back and Forward after an offline start.
The shell runs its own set-up in shell_probe, which takes those actions as lines on stdin."""

from __future__ import annotations

import json
import re

from tests.site.server import WaitTimeout
from tests.support.desktop import free_port, wait_until
from tests.support.e2e import DesktopTestCase, connect_warning, page_loaded

# The loop's retry period in these tests: far longer than any wait below, so that whatever
# happens within WAKE_DEADLINE of a click or an "online" event can only come from the wake-up.
LONG_PERIOD = 120.0
WAKE_DEADLINE = 5.0


def report_connect_page(site_origin: str, tag: str) -> str:
    """A script for the connect page that reports its visible state to the test site."""
    return ("eval (() => { const b = document.getElementById('retry');"
            " fetch(" + json.dumps(site_origin + "/report") + ", { method: 'POST', mode: 'cors',"
            " headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify({ page: 'connect',"
            " tag: " + json.dumps(tag) + ", offline: !document.getElementById('offline').hidden"
            " && getComputedStyle(document.getElementById('offline')).display !== 'none',"
            " connecting: getComputedStyle(document.getElementById('connecting')).display !== 'none',"
            " button: b.textContent, disabled: b.disabled,"
            " why: document.getElementById('why').textContent,"
            " focused: document.activeElement && document.activeElement.id }) }); })()")



def report_location(site_origin: str, tag: str) -> str:
    """A script for the main window that reports which page it shows, and whether that page shows
    the connect page's offline panel."""
    return ("eval fetch(" + json.dumps(site_origin + "/report") + ", { method: 'POST', mode: 'cors',"
            " headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify({ page: 'where',"
            " tag: " + json.dumps(tag) + ", href: location.href,"
            " offline: !!document.getElementById('offline')"
            " && !document.getElementById('offline').hidden }) })")


# The line the main window logs when a step through its history would land on the connect page.
HISTORY_STAYS = r"\[info\] \[tessary_desktop_lib\] main window: history stays on the site instead of " \
                r"tessary-shell://app/connect\.html$"


class DrivenConnectTest(DesktopTestCase):
    def start_probe(self, start_url: str):
        return self.launch_driven(start_url, retry_period=LONG_PERIOD)

    def send(self, shell, line: str):
        start = len(shell.lines)
        shell.send(line)
        shell.wait_for_log("^done " + re.escape(line) + "$", timeout=10, start=start)

    def connect_page_state(self, shell, reporter, tag: str) -> dict:
        """Asks the connect page for its state; asks again while the page is still loading."""
        def ask():
            self.send(shell, report_connect_page(reporter.origin, tag))
            try:
                return reporter.wait_for_reports(1, timeout=1.0, where=lambda r: r.get("tag") == tag)
            except WaitTimeout:
                return None
        return wait_until(ask, 15, f"the connect page's state ({tag})")[0]

    def click_try_again(self, shell, reporter):
        """Clicks "Try again" once the connect page shows its offline panel with the button
        enabled: a click before the page is ready would be lost."""
        wait_until(lambda: (lambda s: s["offline"] and not s["disabled"])(
                       self.connect_page_state(shell, reporter, f"ready-{len(shell.lines)}")),
                   15, "the connect page's offline panel with an enabled button")
        self.send(shell, "eval document.getElementById('retry').click()")

    def test_try_again_and_online_wake_the_waiting_loop(self):
        reporter = self.start_site()
        port = free_port()
        origin = f"http://127.0.0.1:{port}"
        shell = self.start_probe(origin + "/chat")
        shell.wait_for_logs(connect_warning(origin), 1, timeout=15)

        # The warning is logged before the page is told to show its offline panel.
        state = wait_until(lambda: (lambda s: s if s["offline"] else None)(
                               self.connect_page_state(shell, reporter,
                                                       f"after-first-failure-{len(shell.lines)}")),
                           15, "the connect page's offline panel after the first failure")
        self.assertEqual((True, False, "Try again", False),
                         (state["offline"], state["connecting"], state["button"], state["disabled"]))

        start = len(shell.lines)
        self.send(shell, "eval document.getElementById('retry').click()")
        state = self.connect_page_state(shell, reporter, "after-click")
        # Either still waiting for the probe ("Trying…", disabled) or already failed again.
        self.assertIn((state["button"], state["disabled"]), [("Trying…", True), ("Try again", False)])
        shell.wait_for_log(connect_warning(origin), timeout=WAKE_DEADLINE, start=start)
        wait_until(lambda: self.connect_page_state(shell, reporter, f"re-enabled-{len(shell.lines)}")
                   ["button"] == "Try again", 10, "the button back to 'Try again' after the failed probe")

        start = len(shell.lines)
        self.send(shell, "eval window.dispatchEvent(new Event('online'))")
        shell.wait_for_log(connect_warning(origin), timeout=WAKE_DEADLINE, start=start)

    def test_deferred_routes_open_once_the_site_answers(self):
        reporter = self.start_site()
        port = free_port()
        origin = f"http://127.0.0.1:{port}"
        shell = self.start_probe(origin + "/chat")
        shell.wait_for_log(connect_warning(origin), timeout=15)
        self.send(shell, "open /chat?q=first")
        self.send(shell, "open /chat?q=second")

        site = self.start_site(port=port)
        self.click_try_again(shell, reporter)
        site.wait_for_request("/chat?q=second", timeout=WAKE_DEADLINE)
        shell.wait_for_log(page_loaded(origin + "/chat"), timeout=10)
        self.assertEqual([], [r for r in site.requests if r.path.startswith("/chat?q=first")])
        self.assertEqual([], [r for r in site.requests if r.path == "/chat"])

    def test_a_deferred_absolute_url_opens_unchanged(self):
        other = self.start_site()
        port = free_port()
        origin = f"http://127.0.0.1:{port}"
        shell = self.start_probe(origin + "/chat")
        shell.wait_for_log(connect_warning(origin), timeout=15)
        self.send(shell, f"open {other.origin}/hooked/chat?from=elsewhere")

        site = self.start_site(port=port)
        self.click_try_again(shell, other)
        other.wait_for_request("/hooked/chat?from=elsewhere", timeout=WAKE_DEADLINE)
        self.assertEqual([], [r for r in site.requests if r.bare_path == "/chat"])

    def test_open_routes_the_site_in_place_once_it_shows(self):
        site = self.start_site()
        shell = self.start_probe(site.url("/hooked/chat"))
        shell.wait_for_log(page_loaded(site.url("/hooked/chat")), timeout=15)
        self.send(shell, "open /chat?q=a+b%26c")
        hook = site.wait_for_reports(1, timeout=10, where=lambda r: r.get("page") == "hook")[0]
        self.assertEqual(("/chat?q=a+b%26c", None), (hook["path"], hook["id"]))
        self.send(shell, "open-id item-7")
        hook = site.wait_for_reports(2, timeout=10, where=lambda r: r.get("page") == "hook")[1]
        self.assertEqual((None, "item-7"), (hook["path"], hook["id"]))

    def test_the_offline_panel_says_why_and_keeps_the_keyboard_focus(self):
        reporter = self.start_site()
        cases = {
            # A server that answers with an error is up and in trouble; no answer at all is the
            # connection.
            "server": (lambda: self.start_site(robots_status=502).url("/chat"),
                       "Tessary is having trouble. Tessary will keep trying."),
            "network": (self.unreachable_url, "Check your connection. Tessary will keep trying."),
        }
        for name, (start_url, why) in cases.items():
            with self.subTest(cause=name):
                shell = self.start_probe(start_url())
                self.click_try_again(shell, reporter)
                # The click's probe fails again: the enabled button has the focus back.
                state = wait_until(lambda: (lambda s: s if not s["disabled"] and s["button"] == "Try again" else None)(
                                       self.connect_page_state(shell, reporter, f"{name}-{len(shell.lines)}")),
                                   15, "the offline panel after the retry")
                self.assertEqual(why, state["why"])
                self.assertEqual("retry", state["focused"])
                self.end(shell)

    def test_a_route_during_reload_reaches_the_reloaded_page(self):
        # A navigation still under way when Reload is pressed ends cancelled; its end is not the
        # reloaded page, and a route that waits for the reload must not go to the old document.
        site = self.start_site()
        shell = self.start_probe(site.url("/hooked/chat?doc=1"))
        first = site.wait_for_reports(1, timeout=15, where=lambda r: r.get("page") == "hooked")[0]
        self.send(shell, "eval location.assign('/held/reload')")
        site.wait_for_request("/held/reload", timeout=10)
        self.send(shell, "reload")
        self.send(shell, "open /chat/thread/9")
        try:
            hook = site.wait_for_reports(1, timeout=15, where=lambda r: r.get("page") == "hook")[0]
            loads = site.wait_for_reports(2, timeout=15, where=lambda r: r.get("page") == "hooked")
        finally:
            site.open_gate("reload")
        self.assertEqual("/chat/thread/9", hook["path"])
        self.assertNotEqual(first["doc"], hook["doc"], "the route went to the document the reload replaced")
        self.assertEqual(loads[-1]["doc"], hook["doc"])

    def test_reload_with_the_site_up_and_down(self):
        site = self.start_site()
        shell = self.start_probe(site.url("/chat"))
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=15)
        loads = len(site.requests_for("/chat"))

        self.send(shell, "reload")
        wait_until(lambda: len(site.requests_for("/chat")) > loads, 10, "the site page reloaded")

        site.configure(robots_status=502)
        start = len(shell.lines)
        self.send(shell, "reload")
        shell.wait_for_log(r"\[warning\] \[tessary_desktop_lib::connect\] reload: site unreachable: "
                           r"answered 502$", timeout=15, start=start)
        # Back on the connect page, a new loop probes and shows the offline panel.
        shell.wait_for_log(connect_warning(site.origin, "answered 502"), timeout=15, start=start)
        site.configure(robots_status=200)
        start = len(shell.lines)
        self.click_try_again(shell, site)
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=WAKE_DEADLINE + 5, start=start)

    def where(self, shell, site, tag: str) -> dict:
        self.send(shell, report_location(site.origin, tag))
        return site.wait_for_reports(1, timeout=10, where=lambda r: r.get("tag") == tag)[0]

    def press(self, shell, keys: str):
        window = shell.wait_for_window(timeout=10)
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the main window to be active")
        self.desktop.run(["xdotool", "key", "--clearmodifiers", keys])

    def test_back_from_the_first_site_page_stays_on_the_site(self):
        """Started while the site is down, the window shows the connect page until the site
        answers. That page is no place in the site's history: Back from the site's first page
        stays there, instead of showing the offline panel again with no connect loop behind it."""
        port = free_port()
        origin = f"http://127.0.0.1:{port}"
        shell = self.start_probe(origin + "/chat")
        shell.wait_for_log(connect_warning(origin), timeout=15)
        site = self.start_site(port=port)
        start = len(shell.lines)
        self.click_try_again(shell, site)
        shell.wait_for_log(page_loaded(origin + "/chat"), timeout=WAKE_DEADLINE + 5, start=start)
        # A second page of the site, so that Back has one step to take within the site.
        start = len(shell.lines)
        self.send(shell, "eval location.assign('/hooked/second')")
        shell.wait_for_log(page_loaded(origin + "/hooked/second"), timeout=10, start=start)

        # Ctrl+[ pressed for real: back to the site's first page.
        start = len(shell.lines)
        self.press(shell, "ctrl+bracketleft")
        shell.wait_for_log(page_loaded(origin + "/chat"), timeout=10, start=start)

        # Nothing of the site is left behind it: Back is greyed out, so Ctrl+[ reaches nothing,
        # and the menu's command, run all the same, is refused by the core: the window stays.
        start = len(shell.lines)
        self.press(shell, "ctrl+bracketleft")
        self.send(shell, "menu back")
        shell.wait_for_log(HISTORY_STAYS, timeout=10, start=start)
        shown = self.where(shell, site, "after-back")
        self.assertEqual((origin + "/chat", False), (shown["href"], shown["offline"]))
        self.assertEqual(1, len(shell.find_logs(HISTORY_STAYS, start=start)), "the key reached a Back step")

        # The refused steps left the history as it was: Forward still reaches the second page.
        start = len(shell.lines)
        self.send(shell, "menu forward")
        shell.wait_for_log(page_loaded(origin + "/hooked/second"), timeout=10, start=start)
        self.assertEqual([], shell.find_logs(HISTORY_STAYS, start=start))
