"""The quick chat panel end to end: the real binary under Xvfb and stock openbox (which holds
Alt+Space itself, so the shell's key in force is its fallback, Ctrl+Alt+Space), driven by real key
events and clicks through xdotool, observed through X window state and the test site's routing
hook.

The two-monitor test runs on Xorg's dummy video driver: GDK 3 finds monitors only through RandR
outputs, and Xvfb has one. Openbox hands the focus back to the last window that had it on its own
as well, so the hand-back tests show what the user sees; the shell's own call is proven on the
fake backend.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_quick"""

from __future__ import annotations

import os
import re
import signal
import subprocess
import unittest
from pathlib import Path

from tests.support.desktop import PROJECT, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, connect_warning

PANEL = "^Ask Tessary$"
MAIN = "^Tessary$"
ROOT = "tessary_desktop_lib"
TIMEOUT = 20.0
PANEL_READY = log_line("info", ROOT, "quick chat panel ready$")
SCREENSHOTS = PROJECT / "build" / "screenshots"


# The key in force on stock openbox, as xdotool presses it.
SHORTCUT = "ctrl+alt+space"
IN_FORCE = log_line("info", ROOT, re.escape("quick chat shortcut: Ctrl+Alt+Space") + "$")


class QuickPanel(DesktopTestCase):

    def start(self, args=(), **env):
        self.site = self.start_site()
        shell = self.launch(f"{self.site.origin}/hooked/chat", args, **env)
        if "--hidden" not in args and "--quick" not in args:
            self.main = shell.wait_for_window(MAIN, WINDOW_TIMEOUT)
            # Openbox gives a new window the focus; a panel shown before that happens would lose
            # it to the main window at once and hide, as it should when the user clicks elsewhere.
            wait_until(lambda: self.desktop.has_keys(self.main), TIMEOUT, "the main window to have the focus")
        shell.wait_for_log(IN_FORCE, TIMEOUT)
        shell.wait_for_log(r"page loaded: http://127\.0\.0\.1/hooked/chat", WINDOW_TIMEOUT)
        shell.wait_for_log(PANEL_READY, TIMEOUT)
        return shell

    def wait_focus_back(self):
        """Until the window manager has given the keys back to the main window. A press in the
        millisecond or so of that hand-over reaches no grab at all (docs/performance.md); a
        person's next press comes far later."""
        wait_until(lambda: self.desktop.has_keys(self.main), TIMEOUT, "the focus back on the main window")

    def key(self, *keys):
        self.desktop.run(["xdotool", "key", *keys])

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", text])

    def pointer(self, x, y):
        self.desktop.run(["xdotool", "mousemove", str(x), str(y)])

    def summon(self, shell) -> int:
        self.key(SHORTCUT)
        panel = shell.wait_for_window(PANEL, TIMEOUT)
        wait_until(lambda: self.desktop.has_keys(panel), TIMEOUT, "the panel to have the focus")
        return panel

    def wait_hidden(self, shell, panel):
        shell.wait_for_map_state(panel, "IsUnMapped", TIMEOUT)

    def hook_reports(self):
        return [r for r in self.site.reports if r.get("page") == "hook"]

    def foreign_window(self) -> int:
        """Another application's window, active."""
        process = subprocess.Popen(["xmessage", "-geometry", "300x100+50+700", "another application"],
                                   env=self.desktop.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (process.kill(), process.wait()))
        window = wait_until(lambda: next(iter(self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--classname", "^xmessage$"],
            check=False).stdout.split()), None), TIMEOUT, "the other application's window")
        window = int(window)
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.has_keys(window), TIMEOUT, "the other window active")
        return window


class SingleMonitor(QuickPanel):
    def test_shortcut_places_the_panel_and_toggles_it(self):
        shell = self.start()
        self.pointer(100, 100)
        panel = self.summon(shell)
        # 1920 x 1080: x = (1920 - 680) / 2, y = 1080 / 4.
        self.assertEqual((620, 270, 680, 64), tuple(vars(self.desktop.geometry(panel)).values()))
        state = self.desktop.net_wm_state(panel)
        for hint in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
            self.assertIn(hint, state)
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", self.desktop.run(
            ["xprop", "-id", str(panel), "_NET_WM_WINDOW_TYPE"]).stdout)
        self.key(SHORTCUT)
        self.wait_hidden(shell, panel)
        self.assertTrue(self.desktop.is_viewable(self.main))

    def test_quick_argument_toggles_the_panel_in_the_running_shell(self):
        # What a desktop's own shortcut setting or the "Ask Tessary" desktop action runs.
        shell = self.start()
        for expected in ("IsViewable", "IsUnMapped"):
            second = self.launch(self.site.url("/hooked/chat"), ["--quick"])
            self.assertEqual(second.wait_exit(timeout=20), 0)
            panel = shell.wait_for_window(PANEL, TIMEOUT, visible=False)
            shell.wait_for_map_state(panel, expected, TIMEOUT)
        self.assertTrue(self.desktop.is_viewable(self.main))

    def test_quick_argument_starts_the_shell_with_only_the_panel(self):
        shell = self.start(["--quick"])
        panel = shell.wait_for_window(PANEL, TIMEOUT)
        self.assertEqual(shell.windows(None, visible_only=True), [panel])

    def test_escape_and_a_click_outside_hand_the_focus_back(self):
        shell = self.start()
        other = self.foreign_window()
        panel = self.summon(shell)
        self.type("left over")
        self.key("Escape")
        self.wait_hidden(shell, panel)
        wait_until(lambda: self.desktop.has_keys(other), TIMEOUT, "the focus back on the other window",
                   lambda: f"active {self.desktop.active_window()}, other {other}, main {self.main}, "
                           f"panel {panel}\n" + shell.output_tail())

        panel = self.summon(shell)
        self.key(SHORTCUT)
        self.wait_hidden(shell, panel)
        wait_until(lambda: self.desktop.has_keys(other), TIMEOUT, "the focus back after the shortcut")

        panel = self.summon(shell)
        self.desktop.run(["xdotool", "mousemove", "150", "750", "click", "1"])
        self.wait_hidden(shell, panel)
        wait_until(lambda: self.desktop.has_keys(other), TIMEOUT, "the focus on the clicked window")
        self.assertEqual([], self.hook_reports())

    def test_summoned_from_the_shell_dismissing_leaves_the_main_window(self):
        shell = self.start()
        self.desktop.activate(self.main)
        self.wait_focus_back()
        panel = self.summon(shell)
        self.key("Escape")
        self.wait_hidden(shell, panel)
        wait_until(lambda: self.desktop.active_window() == self.main, TIMEOUT, "the main window active again")
        self.assertTrue(self.desktop.is_viewable(self.main))

    def test_every_press_shows_or_hides_and_no_key_is_lost(self):
        shell = self.start()
        self.pointer(100, 100)
        # Twenty presses, each followed by Escape: every press shows the panel, every Escape
        # hides it; the first showing's dismissal once left the next Escape unheard and made the
        # press after it hide instead of show.
        for press in range(20):
            with self.subTest(press=press):
                panel = self.summon(shell)
                self.key("Escape")
                self.wait_hidden(shell, panel)
                self.wait_focus_back()
        # Keys typed from the moment of the press, with no pause at all, all reach the field: the
        # press and the question go to the X server in one burst, Return right after, long before
        # the window manager has mapped and focused the panel. Every other time the shell is
        # stopped meanwhile, as a busy shell would be: the keys must wait for it, not go to the
        # window that had the focus.
        for attempt in range(10):
            busy = attempt % 2 == 1
            with self.subTest(attempt=attempt, busy=busy):
                if busy:
                    os.kill(shell.pid, signal.SIGSTOP)
                try:
                    self.desktop.run(["xdotool", "key", SHORTCUT, "type", "--delay", "0", "hello"])
                    self.desktop.run(["xdotool", "key", "Return"])
                finally:
                    if busy:
                        os.kill(shell.pid, signal.SIGCONT)
                self.site.wait_for_reports(attempt + 1, timeout=TIMEOUT, where=lambda r: r.get("page") == "hook")
                self.assertEqual({"page": "hook", "path": "/chat?q=hello", "id": None}, self.hook_reports()[-1])
                self.wait_hidden(shell, panel)
                self.wait_focus_back()

    def test_a_question_opens_in_the_site_and_each_show_clears_the_field(self):
        shell = self.start()
        # Summoned while no window of the shell is on screen (the main window closed to the
        # background): sending must still bring the main window forward.
        self.desktop.close_window(self.main)
        shell.wait_for_map_state(self.main, "IsUnMapped", TIMEOUT)
        panel = self.summon(shell)
        self.type("left over")
        self.key("Escape")
        self.wait_hidden(shell, panel)

        panel = self.summon(shell)
        self.type("   ")
        self.key("Return")
        # White space alone: nothing is sent and the panel stays.
        self.type("a b&c")
        self.key("Return")
        self.wait_hidden(shell, panel)
        reports = self.site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "hook")
        self.assertEqual([{"page": "hook", "path": "/chat?q=a+b%26c", "id": None}], reports)
        wait_until(lambda: self.desktop.active_window() == self.main, TIMEOUT, "the main window in front")

    def test_a_question_sent_while_the_site_is_down_opens_once_it_answers(self):
        self.site = self.start_site(robots_status=503)
        shell = self.launch(self.site.url("/hooked/chat"))
        self.main = shell.wait_for_window(MAIN, WINDOW_TIMEOUT)
        shell.wait_for_log(IN_FORCE, TIMEOUT)
        shell.wait_for_log(connect_warning(self.site.origin, "answered 503"), WINDOW_TIMEOUT)
        shell.wait_for_log(PANEL_READY, TIMEOUT)
        self.wait_focus_back()
        panel = self.summon(shell)
        self.type("a b&c")
        self.key("Return")
        self.wait_hidden(shell, panel)
        # The connect page stays in front and keeps the question until the site answers.
        wait_until(lambda: self.desktop.active_window() == self.main, TIMEOUT, "the main window in front")
        self.assertEqual(self.site.requests_for("/chat"), [])
        self.site.configure(robots_status=200)
        # The loop probes every 10 s on the shipped binary.
        request = self.site.wait_for_request("/chat", timeout=10 + TIMEOUT)
        self.assertEqual(request.path, "/chat?q=a+b%26c")
        self.assertEqual(self.site.requests_for("/hooked/chat"), [])

    def test_the_panel_in_light_and_dark(self):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                env = {"GTK_THEME": "Adwaita:dark"} if theme == "dark" else {}
                shell = self.start(**env)
                try:
                    self.pointer(100, 100)
                    panel = self.summon(shell)
                    self.type("What changed in the Q3 plan?")
                    path = SCREENSHOTS / f"quick-{theme}.png"
                    self.desktop.run(["import", "-window", str(panel), str(path)])
                    self.assertGreater(path.stat().st_size, 0)
                finally:
                    # One shell at a time: a second launch would only hand its page to the first.
                    self.end(shell)


class SharedProcess(QuickPanel):
    def test_the_panel_runs_in_the_sites_process_and_outlives_its_end(self):
        shell = self.start()
        self.assertEqual(1, len(shell.web_processes()), shell.process_tree())
        [site_process] = shell.web_processes()

        # The site's page ends its process (a crash): the panel goes down with it, then loads
        # its page again, in a process of its own, and answers keys again (Escape hides it).
        os.kill(site_process, signal.SIGKILL)
        shell.wait_for_logs(PANEL_READY, 2, WINDOW_TIMEOUT)
        self.assertTrue([p for p in shell.web_processes() if p != site_process], shell.process_tree())
        self.wait_focus_back()
        panel = self.summon(shell)
        self.key("Escape")
        self.wait_hidden(shell, panel)


class TwoMonitors(QuickPanel):
    desktop_options = {"monitors": ("1280x800", "1024x768")}

    def test_the_panel_opens_on_the_monitor_under_the_pointer(self):
        self.assertEqual([(0, 0, 1280, 800), (1280, 0, 1024, 768)],
                         [tuple(vars(g).values()) for g in self.desktop.monitor_frames()])
        shell = self.start()
        self.pointer(1280 + 500, 300)
        panel = self.summon(shell)
        # x = 1280 + (1024 - 680) / 2, y = 768 / 4.
        self.assertEqual((1452, 192, 680, 64), tuple(vars(self.desktop.geometry(panel)).values()))
        self.key(SHORTCUT)
        self.wait_hidden(shell, panel)
        self.wait_focus_back()
        self.pointer(100, 100)
        panel = self.summon(shell)
        # x = (1280 - 680) / 2, y = 800 / 4.
        self.assertEqual((300, 200, 680, 64), tuple(vars(self.desktop.geometry(panel)).values()))


class ScaleTwo(QuickPanel):
    def test_placement_in_physical_pixels(self):
        shell = self.start(GDK_SCALE="2")
        self.pointer(100, 100)
        panel = self.summon(shell)
        # The panel is 1360 x 128 physical: x = (1920 - 1360) / 2, y = 1080 / 4.
        self.assertEqual((280, 270, 1360, 128), tuple(vars(self.desktop.geometry(panel)).values()))


class HeldShortcut(DesktopTestCase):
    def test_a_refused_grab_is_logged_and_the_shell_runs_on(self):
        # The base class's openbox binds Alt+Space itself: the fallback key is taken instead
        # (tests/e2e/test_shortcut.py presses it).
        site = self.start_site()
        shell = self.launch(f"{site.origin}/chat")
        shell.wait_for_log(log_line("warning", ROOT, re.escape("could not register Alt+Space: ") + ".+"), TIMEOUT)
        shell.wait_for_log(IN_FORCE, TIMEOUT)
        shell.wait_for_window(MAIN, WINDOW_TIMEOUT)
        self.assertTrue(shell.running())


if __name__ == "__main__":
    import unittest
    unittest.main()
