"""What a browser user expects of the page, end to end with the real binary: downloads into an
isolated Downloads folder (attachments and links with the download attribute), a numbered name
for a taken one, the banner and its click through a recording file manager on the test bus; and
zoom, which changes the page's CSS width and comes back after a restart, inside the zoom limits,
with the new level shown over the page for a moment.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_page"""

from __future__ import annotations

import itertools
import json
import re
import urllib.parse
from pathlib import Path

from tests.support.desktop import PROJECT, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, page_loaded
from tests.support.pixels import Image
from tests.support.services import FILE_MANAGER, NOTIFICATION_SERVER, Recorder

DOWNLOADS = "tessary_desktop_lib::downloads"
TIMEOUT = 30.0
SCREENSHOTS = PROJECT / "build" / "screenshots"


class Downloads(DesktopTestCase):
    def downloads_folder(self) -> Path:
        # The XDG user directory, as a desktop's xdg-user-dirs writes it; a space in the name
        # proves the path is used as given.
        folder = self.desktop.home / "Test Downloads"
        (self.desktop.config_home / "user-dirs.dirs").write_text(
            'XDG_DOWNLOAD_DIR="$HOME/Test Downloads"\n')
        return folder

    def service(self, script: Path) -> Recorder:
        # Debian's own interpreter: the GObject bindings come as a Debian package.
        service = Recorder(["/usr/bin/python3", str(script)], self.desktop.env, stdin=True)
        self.addCleanup(service.stop)
        wait_until(lambda: "ready" in service.lines, 10, f"{script.name} on the bus")
        return service

    def test_downloads_land_numbered_with_a_banner_that_shows_the_file(self):
        folder = self.downloads_folder()
        notifications = self.service(NOTIFICATION_SERVER)
        file_manager = self.service(FILE_MANAGER)
        site = self.start_site()
        files = [
            {"name": "report.txt", "body": "first report", "attachment": True},
            {"name": "report.txt", "body": "second report", "attachment": True},
            {"name": "plain.txt", "body": "saved by its link", "download": "notes.txt"},
        ]
        url = site.url("/downloads.html?" + urllib.parse.urlencode({"files": json.dumps(files)}))
        shell = self.launch(url)
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_logs(log_line("info", DOWNLOADS, r"download finished: .+$"), 3, timeout=TIMEOUT)

        wait_until(lambda: sorted(p.name for p in folder.iterdir()) ==
                   ["notes.txt", "report (1).txt", "report.txt"], 10, "three complete files")
        reports = {(folder / "report.txt").read_text(), (folder / "report (1).txt").read_text()}
        self.assertEqual(reports, {"first report", "second report"})
        self.assertEqual((folder / "notes.txt").read_text(), "saved by its link")
        # The page stayed: an attachment is saved, not shown in its place.
        self.assertEqual(shell.find_logs(re.escape("page loaded: ") + r".*/file/"), [])

        def banners():
            return [json.loads(line) for line in notifications.lines if line.startswith("{")]
        wait_until(lambda: len(banners()) == 3, 10, "three banners")
        finished = {b["body"]: b for b in banners()}
        self.assertEqual(set(finished), {"report.txt", "report (1).txt", "notes.txt"})
        self.assertTrue(all(b["summary"] == "Download finished" for b in banners()))

        # A click on the banner selects the file in the file manager.
        notifications.send(f"invoke {finished['notes.txt']['id']} default")
        wait_until(lambda: any(l.startswith("{") for l in file_manager.lines), 10, "ShowItems")
        call = json.loads(next(l for l in file_manager.lines if l.startswith("{")))
        self.assertEqual(call["method"], "ShowItems")
        self.assertEqual(call["uris"], [(folder / "notes.txt").as_uri()])
        # It was the download's own click: the inbox never saw it.
        self.assertEqual(shell.find_logs(r"banner clicked"), [])


class Zoom(DesktopTestCase):
    def widths(self, site) -> list[int]:
        return [r["width"] for r in site.reports if r.get("page") == "zoom"]

    def open_zoom_page(self, site):
        """The shell on the zoom page, once the page has reported its width: (shell, window)."""
        url = site.url("/zoom.html")
        shell = self.launch(url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(page_loaded(url), timeout=TIMEOUT)
        site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "zoom")
        return shell, window

    def press(self, window, *keys: str):
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the main window to be active")
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys])

    def test_zoom_changes_the_css_width_and_survives_a_restart(self):
        site = self.start_site()
        url = site.url("/zoom.html")
        shell, window = self.open_zoom_page(site)
        natural = self.widths(site)[-1]

        self.press(window, "ctrl+plus", "ctrl+plus")
        shell.wait_for_log(log_line("info", "tessary_desktop_lib", r"zoom main: 125%$"), timeout=10)
        # 125 %: the same window shows a page 1.25 times narrower in CSS pixels.
        wait_until(lambda: abs(self.widths(site)[-1] * 1.25 - natural) <= 2, 10, "the page to narrow")
        zoomed = self.widths(site)[-1]
        self.assertEqual(self.end(shell), 0)

        # Counted before the relaunch: its page may report before its window is seen.
        before = len(self.widths(site))
        again = self.launch(url)
        again.wait_for_window(timeout=WINDOW_TIMEOUT)
        site.wait_for_reports(before + 1, timeout=TIMEOUT, where=lambda r: r.get("page") == "zoom")
        self.assertEqual(self.widths(site)[before], zoomed)

        # Actual Size goes back to the page's own width.
        self.press(again.wait_for_window(timeout=WINDOW_TIMEOUT), "ctrl+0")
        wait_until(lambda: self.widths(site)[-1] == natural, 10, "the natural width")

    def test_a_saved_level_past_the_largest_step_comes_back_as_the_largest(self):
        """A window-state file that holds 500 % (another build's, or edited by hand) gives the
        page 300 %, the largest step: one step out from there is 250 %."""
        state = self.desktop.state_home / "tessary"
        state.mkdir(parents=True, exist_ok=True)
        (state / "window-state.json").write_text(json.dumps({"main": {
            "x": 40, "y": 40, "width": 1000, "height": 700, "maximized": False, "fullscreen": False,
            "visible": True, "zoom": 5}}))
        site = self.start_site()
        shell, window = self.open_zoom_page(site)
        restored = self.widths(site)[-1]

        self.press(window, "ctrl+minus")
        shell.wait_for_log(log_line("info", "tessary_desktop_lib", r"zoom main: 250%$"), timeout=10)
        # From 300 % to 250 %: the page widens by 300 / 250 in CSS pixels.
        wait_until(lambda: abs(self.widths(site)[-1] - restored * 3.0 / 2.5) <= 2, 10, "the page to widen",
                   lambda: f"widths: {self.widths(site)}")
        self.assertEqual(self.end(shell), 0)
        self.assertEqual(2.5, json.loads((state / "window-state.json").read_text())["main"]["zoom"])

    def test_the_keys_every_browser_zooms_with(self):
        """Ctrl+= zooms in as Ctrl+Plus does (no Shift needed), and so do the keypad's plus, minus
        and zero, each pressed as a real key."""
        site = self.start_site()
        shell, window = self.open_zoom_page(site)
        natural = self.widths(site)[-1]
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the main window to be active")

        steps = [("ctrl+equal", 110), ("ctrl+KP_Add", 125), ("ctrl+KP_Subtract", 110),
                 ("ctrl+KP_0", 100), ("ctrl+equal", 110)]
        for key, percent in steps:
            with self.subTest(key=key):
                start = len(shell.lines)
                self.desktop.run(["xdotool", "key", "--clearmodifiers", key])
                shell.wait_for_log(log_line("info", "tessary_desktop_lib", rf"zoom main: {percent}%$"),
                                   timeout=10, start=start)
                # The page itself shows each step: its CSS width is the natural one over the level.
                wait_until(lambda: abs(self.widths(site)[-1] * percent / 100 - natural) <= 2, 10,
                           f"the page's width at {percent} %",
                           lambda: f"widths: {self.widths(site)}, natural {natural}")
        self.assertEqual(self.end(shell), 0)

    def middle_of_the_page(self, window, name: str) -> Image:
        """A screenshot (kept under build/screenshots) cut to the middle of the window, where the
        zoom page is blank and the level shows."""
        path = SCREENSHOTS / f"zoom-{name}.png"
        self.desktop.screenshot(path)
        geometry = self.desktop.geometry(window)
        return Image.read(path).crop(geometry.x + geometry.width // 2 - 150,
                                     geometry.y + geometry.height // 2 - 60, 300, 120)

    def test_a_change_shows_the_new_level_over_the_page_for_a_moment(self):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        site = self.start_site()
        shell, window = self.open_zoom_page(site)
        blank = self.middle_of_the_page(window, "before")
        self.assertLess(blank.share_differing(Image(blank.width, blank.height, b"\xff" * len(blank.data))), 0.01,
                        "the middle of the zoom page is not blank")

        # Shown for about a second: a screenshot may come too late on a busy machine, so each try
        # that missed it changes the level again (in and out, to stay near the page's own size).
        keys = itertools.cycle(["ctrl+equal", "ctrl+minus"])

        def shown():
            start = len(shell.lines)
            self.press(window, next(keys))
            shell.wait_for_log(log_line("info", "tessary_desktop_lib", r"zoom main: \d+%$"), timeout=10,
                               start=start)
            middle = self.middle_of_the_page(window, "level")
            # A dark note, faded in, over the blank page's white.
            return middle if middle.share_dark(limit=80) > 0.05 else None
        wait_until(shown, 60, "the new level over the middle of the page")

        # Then it goes, leaving the page as it was.
        wait_until(lambda: self.middle_of_the_page(window, "after").share_differing(blank) < 0.01, 10,
                   "the level to go")
        self.assertEqual(self.end(shell), 0)
