"""The site's desktop_chrome end to end: the shell's own set-up on the real backend (shell_probe
"shell"), the site in the main window calling the command through the bridge, the frame read
from the window manager and the screen, and the widgets counted after every switch."""

from __future__ import annotations

import json
import os
import re
from pathlib import Path

from tests.support.desktop import wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, page_loaded, shown_labels, toolbar_labels

MENUS = ["Tessary", "File", "Edit", "Go", "View", "Window", "Help"]

CALL = ("window.__tessaryBridge.invoke('desktop_chrome', {args}).then("
        "v => window.__testReport({{page: 'chrome', step: {step}, outcome: 'resolved'}}),"
        "e => window.__testReport({{page: 'chrome', step: {step}, outcome: 'rejected', message: String(e.message)}}))")


class ChromeTest(DesktopTestCase):
    def frame_extents(self, window):
        """The window manager's frame around the window (left, right, top, bottom)."""
        text = self.desktop.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False).stdout
        numbers = re.findall(r"\d+", text.split("=", 1)[1]) if "=" in text else []
        return tuple(map(int, numbers)) if len(numbers) == 4 else None

    def widgets(self, shell):
        shell.process.stdin.write(b"widgets\n")
        shell.process.stdin.flush()
        self.widget_queries += 1
        match = shell.wait_for_logs(r"^widgets (\d+) (\d+)$", self.widget_queries, timeout=10)[-1]
        return int(match.group(1)), int(match.group(2))

    def call(self, shell, site, step, args):
        line = "eval " + CALL.format(args=args, step=step) + "\n"
        shell.process.stdin.write(line.encode())
        shell.process.stdin.flush()
        site.wait_for_reports(1, timeout=15, where=lambda r: r.get("page") == "chrome" and r.get("step") == step)
        return [r for r in site.reports if r.get("page") == "chrome" and r.get("step") == step][0]

    def shot(self, name):
        folder = Path(os.environ.get("TESSARY_TEST_ARTIFACTS") or Path(__file__).resolve().parents[2] / "build" / "screenshots")
        folder.mkdir(parents=True, exist_ok=True)
        return self.desktop.screenshot(folder / f"chrome-{name}.png")

    def test_overlay_twice_then_visible_then_a_missing_argument(self):
        self.widget_queries = 0
        site = self.start_site()
        shell = self.launch_driven(site.url("/chat"))
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(page_loaded(site.url("/chat")), timeout=30)
        standard = self.frame_extents(window)
        self.assertTrue(standard and standard[2] > 0, f"no title bar at start: {standard}")
        size = self.desktop.geometry(window).size
        baseline = self.widgets(shell)
        self.shot("0-standard")

        self.assertEqual(self.call(shell, site, 1, "{overlay: true}")["outcome"], "resolved")
        wait_until(lambda: self.frame_extents(window) in (None, (0, 0, 0, 0)), 10, "the frame to go")
        first = wait_until(lambda: (lambda w: w if w[0] > baseline[0] else None)(self.widgets(shell)),
                           10, "the toolbar's widgets")
        self.shot("1-overlay")
        # The toolbar carries the menu in its row, beside the window controls; the window's own
        # menu bar over the page is gone.
        self.assertEqual(MENUS, [label for label in toolbar_labels(shell) if label])
        self.assertNotIn("Tessary", shown_labels(shell))

        self.assertEqual(self.call(shell, site, 2, "{overlay: true}")["outcome"], "resolved")
        # A fresh toolbar replaced the first: as many widgets as after the first call, and the
        # replaced one freed.
        wait_until(lambda: self.widgets(shell) == first, 10, "one toolbar after two overlay calls")
        self.assertEqual(self.desktop.geometry(window).size, size)
        self.shot("2-overlay-again")

        self.assertEqual(self.call(shell, site, 3, "{overlay: false}")["outcome"], "resolved")
        wait_until(lambda: self.frame_extents(window) == standard, 10, "the standard title bar back")
        wait_until(lambda: self.widgets(shell) == baseline, 10, "the widgets back to the baseline")
        self.shot("3-visible")
        self.assertEqual([], [label for label in toolbar_labels(shell) if label])
        self.assertEqual(1, shown_labels(shell).count("Tessary"))

        rejected = self.call(shell, site, 4, "{}")
        self.assertEqual(rejected["outcome"], "rejected")
        self.assertTrue(rejected["message"].startswith('missing argument "overlay"'), rejected)
        self.assertEqual(self.frame_extents(window), standard)
        self.assertEqual(self.widgets(shell), baseline)
        self.assertEqual(self.desktop.geometry(window).size, size)
