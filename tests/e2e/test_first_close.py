"""The main window's first close end to end: the real binary, the recording notification server
(tests/support/notification_server.py) and, for a desktop with a status area, the stand-in
StatusNotifierWatcher (tests/support/status_watcher.py), on the test's private session bus.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_first_close"""

from __future__ import annotations

import json
import re

from tests.support.desktop import APP_ID, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase
from tests.support.services import NOTIFICATION_SERVER, STATUS_WATCHER, Recorder

ROOT = "tessary_desktop_lib"
TIMEOUT = 30.0
TEXT = "Tessary keeps running. Open it again from your launcher or by running tessary."
NO_WATCHER = re.escape("no status area on the session bus: the status icon is not shown") + "$"
REGISTERED = re.escape("status icon registered with the status area") + "$"
EXPLAINED = re.escape("first close without a status area: telling where the shell went") + "$"


class FirstClose(DesktopTestCase):
    def service(self, script, *args: str) -> Recorder:
        # Debian's own interpreter: the GObject bindings come as a Debian package.
        service = Recorder(["/usr/bin/python3", str(script), *args], self.desktop.env, stdin=True)
        self.addCleanup(service.stop)
        wait_until(lambda: "ready" in service.lines, 10, f"{script.name}")
        return service

    @staticmethod
    def banners(server: Recorder) -> list[dict]:
        return [json.loads(line) for line in server.lines if line.startswith("{")]

    def settle(self, server: Recorder, mark: int):
        """Waits until the server has printed everything it was sent before now: a click on a
        banner that is not there is answered in order, after every earlier record."""
        server.send(f"invoke {mark} default")
        wait_until(lambda: f"invoked {mark} default" in server.lines, 10, "the server's answer")

    def start(self, url: str):
        shell = self.launch(url)
        return shell, shell.wait_for_window("^Tessary$", WINDOW_TIMEOUT)

    def show_again(self, shell, url: str, window: int):
        # A second launch brings the hidden window back.
        self.assertEqual(0, self.launch(url).wait_exit(timeout=20))
        shell.wait_for_map_state(window, "IsViewable", timeout=10)

    def test_without_a_status_area_the_first_close_says_where_the_shell_went_once(self):
        server = self.service(NOTIFICATION_SERVER)
        url = self.unreachable_url()
        shell, window = self.start(url)
        shell.wait_for_log(log_line("info", ROOT, NO_WATCHER), TIMEOUT)
        self.desktop.close_window(window)
        shell.wait_for_log(log_line("info", ROOT, EXPLAINED), TIMEOUT)
        banner = wait_until(lambda: next((b for b in self.banners(server) if b["body"] == TEXT), None), TIMEOUT,
                            "the banner")
        self.assertEqual("Tessary", banner["summary"])
        self.assertEqual(["default", "Open", "quit-instead", "Quit instead"], banner["actions"])
        self.assertEqual((APP_ID, APP_ID), (banner["icon"], banner["hints"].get("image-path")))
        settings = json.loads((self.desktop.config_home / "tessary" / "settings.json").read_text())
        self.assertIs(True, settings.get("first_close_explained"), settings)

        # A second close of the same run says nothing.
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
        self.show_again(shell, url, window)
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)

        # "Quit instead" ends the shell through its normal exit path.
        server.send(f"invoke {banner['id']} quit-instead")
        self.assertEqual(0, shell.wait_exit(TIMEOUT))
        self.settle(server, 900)
        self.assertEqual(1, len(self.banners(server)), self.banners(server))
        self.assertEqual(1, len(shell.find_logs(EXPLAINED)))

        # The next run of the same profile remembers it.
        again, window = self.start(url)
        again.wait_for_log(log_line("info", ROOT, NO_WATCHER), TIMEOUT)
        self.desktop.close_window(window)
        again.wait_for_map_state(window, "IsUnMapped", timeout=10)
        self.assertEqual(0, self.end(again))
        self.settle(server, 901)
        self.assertEqual(1, len(self.banners(server)), self.banners(server))
        self.assertEqual([], again.find_logs(EXPLAINED))

    def test_with_a_status_area_the_close_says_nothing(self):
        server = self.service(NOTIFICATION_SERVER)
        self.service(STATUS_WATCHER)
        shell, window = self.start(self.unreachable_url())
        shell.wait_for_log(log_line("info", ROOT, REGISTERED), TIMEOUT)
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
        self.assertEqual(0, self.end(shell))
        self.settle(server, 900)
        self.assertEqual([], self.banners(server))
        self.assertEqual([], shell.find_logs(EXPLAINED))
        self.assertFalse((self.desktop.config_home / "tessary" / "settings.json").exists())
