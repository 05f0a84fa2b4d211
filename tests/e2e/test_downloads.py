"""Downloads end to end: the real binary on the test site's downloads page, a slow attachment
from the site ("/slow/<name>"), the recording notification server for the "Downloading…" banner
and its Cancel button, and dbus-monitor for the launcher entry's progress bar.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_downloads"""

from __future__ import annotations

import json
import re
import urllib.parse

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import DesktopTestCase
from tests.support.services import NOTIFICATION_SERVER, Recorder

DOWNLOADS = "tessary_desktop_lib::downloads"
TIMEOUT = 30.0
LAUNCHER_ENTRY = "application://app.tessary.desktop.desktop"


class Downloads(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.folder = self.desktop.home / "Test Downloads"
        (self.desktop.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Test Downloads"\n')
        self.server = Recorder(["/usr/bin/python3", str(NOTIFICATION_SERVER)], self.desktop.env, stdin=True)
        self.addCleanup(self.server.stop)
        wait_until(lambda: "ready" in self.server.lines, 10, "the notification server")
        self.monitor = Recorder(["dbus-monitor", "--session",
                                 "type='signal',interface='com.canonical.Unity.LauncherEntry'"], self.desktop.env)
        self.addCleanup(self.monitor.stop)
        wait_until(lambda: len(self.monitor.lines) > 0, 10, "dbus-monitor to listen")
        self.site = self.start_site()

    def download(self, name: str, size: int, chunk: int, pause_ms: int, unread: int = 0):
        """Starts the shell on a page that sets the unread count, then downloads /slow/<name>."""
        query = urllib.parse.urlencode({"size": size, "chunk": chunk, "pause": pause_ms})
        files = [{"name": name, "url": f"/slow/{urllib.parse.quote(name)}?{query}", "attachment": True}]
        page = {"files": json.dumps(files), "unread": unread}
        return self.launch(f"{self.site.origin}/downloads.html?" + urllib.parse.urlencode(page))

    def banners(self) -> list[dict]:
        return [json.loads(line) for line in self.server.lines if line.startswith("{")]

    def entries(self) -> list[dict]:
        """The properties of each Update signal on the application's launcher entry."""
        found = []
        for signal in "\n".join(self.monitor.lines).split("signal ")[1:]:
            if "member=Update" not in signal or LAUNCHER_ENTRY not in signal:
                continue
            entry = {}
            for key, kind, value in re.findall(r'string "([a-z-]+)"\s+variant\s+(int64|double|boolean) (\S+)', signal):
                entry[key] = {"int64": int, "double": float, "boolean": lambda v: v == "true"}[kind](value)
            found.append(entry)
        return found

    def bars(self) -> list[tuple[float, bool]]:
        """(progress, progress-visible) of each Update signal that carries them."""
        return [(e["progress"], e["progress-visible"]) for e in self.entries()
                if "progress" in e and "progress-visible" in e]

    def running_banner(self) -> dict:
        return wait_until(lambda: next((b for b in self.banners() if b["summary"] == "Downloading…"), None),
                          TIMEOUT, "the Downloading… banner", lambda: "\n".join(self.server.lines))

    def test_a_running_download_shows_its_progress_and_cancel_leaves_no_file(self):
        size = 64 << 20  # some fifty seconds at this pace: it is still running when cancelled
        shell = self.download("big.bin", size, 64 << 10, 50, unread=5)
        shell.wait_for_log(log_line("info", DOWNLOADS, re.escape("download started: big.bin.part") + "$"), TIMEOUT)
        banner = self.running_banner()
        self.assertEqual("big.bin", banner["body"])
        self.assertEqual(["default", "Open", "cancel", "Cancel"], banner["actions"])
        # The launcher entry shows the bar, filling.
        wait_until(lambda: any(visible and 0 < progress < 1 for progress, visible in self.bars()), TIMEOUT,
                   "the launcher entry's progress", lambda: "\n".join(self.monitor.lines[-40:]))
        self.assertTrue((self.folder / "big.bin.part").is_file())

        self.server.send(f"invoke {banner['id']} cancel")
        shell.wait_for_log(log_line("info", DOWNLOADS, re.escape("download cancelled: big.bin") + "$"), TIMEOUT)
        wait_until(lambda: not any(self.folder.iterdir()), 10, "an empty Downloads folder",
                   lambda: str(list(self.folder.iterdir())))
        # The site saw the download stop long before its end.
        self.assertLess(self.site.wait_for_slow_end("big.bin", TIMEOUT), size)
        wait_until(lambda: self.bars() and self.bars()[-1] == (0.0, False), 10, "the bar to go",
                   lambda: str(self.bars()[-5:]))
        # The unread count stayed on the icon through every change of the bar, and back.
        entries = self.entries()
        self.assertGreater(len(entries), 2, entries)
        self.assertEqual({(5, True)}, {(e.get("count"), e.get("count-visible")) for e in entries}, entries)
        # The user's own stop is not a failure: no further banner, no warning.
        self.assertEqual(["Downloading…"], [b["summary"] for b in self.banners()])
        self.assertEqual([], shell.find_logs(log_line("warning", DOWNLOADS, ".*")))
        self.assertTrue(shell.running())

    def test_a_finished_download_replaces_its_running_banner(self):
        size = 512 << 10
        shell = self.download("report.pdf", size, 64 << 10, 150)
        banner = self.running_banner()
        shell.wait_for_log(log_line("info", DOWNLOADS, re.escape("download finished: report.pdf") + "$"), TIMEOUT)
        finished = wait_until(lambda: next((b for b in self.banners() if b["summary"] == "Download finished"), None),
                              TIMEOUT, "the finished banner", lambda: "\n".join(self.server.lines))
        # In the running banner's place, without its Cancel.
        self.assertEqual(banner["id"], finished["replaces"])
        self.assertEqual(["default", "Open"], finished["actions"])
        self.assertEqual(size, (self.folder / "report.pdf").stat().st_size)
        self.assertEqual(["report.pdf"], [p.name for p in self.folder.iterdir()])
        wait_until(lambda: self.bars() and self.bars()[-1] == (0.0, False), 10, "the bar to go",
                   lambda: str(self.bars()[-5:]))
        self.assertTrue(any(visible for _, visible in self.bars()))


if __name__ == "__main__":
    import unittest
    unittest.main()
