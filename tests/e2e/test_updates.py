"""Updates in the real shell (shell_probe's "shell" mode: the shell's own set-up on the real
backend, with the test build's key and endpoint): manual checks against an HTTPS release server
on 127.0.0.1 whose certificate authority the shell trusts through SSL_CERT_FILE, the dialogs
seen by their window titles and answered with the keyboard, and the restart into the installed
package. The shell runs from a copy, so the update replaces that copy."""

from __future__ import annotations

import os
import re
import shutil
import tempfile
from pathlib import Path

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import DesktopTestCase, probe_binary
from tests.support.release_server import ReleaseServer, make_key, sign

PROJECT = Path(__file__).resolve().parents[2]
TARGET = "tessary_desktop_lib::update"
FAILED = log_line("warning", TARGET, re.escape("update check failed: ") + ".+$")


def our_key() -> Path:
    return Path(os.environ.get("TESSARY_TEST_UPDATE_KEY", PROJECT / "build/tests/update-keys/test.key"))


class UpdatesTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.root = Path(tempfile.mkdtemp(prefix="tessary-updates-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.server = ReleaseServer(int(os.environ.get("TESSARY_TEST_UPDATE_PORT", "48443")), self.root / "tls")
        self.server.start()
        self.addCleanup(self.server.stop)
        self.installed = self.root / "app" / "shell_probe"
        self.installed.parent.mkdir()
        shutil.copy2(probe_binary(), self.installed)
        self.original = self.installed.read_bytes()
        self.marker = self.root / "restarted"
        self.package = (f"#!/bin/sh\necho \"new $*\" > '{self.marker}'\n").encode()
        self.site = self.start_site()
        self.shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": self.site.url("/chat"),
                                                     "SSL_CERT_FILE": str(self.server.ca),
                                                     "CURL_CA_BUNDLE": str(self.server.ca)},
                                         binary=self.installed, stdin=True)
        self.shells.append(self.shell)

    # Driving and observing ----------------------------------------------------------------

    def send(self, line: str):
        start = len(self.shell.lines)
        self.shell.send(line)
        self.shell.wait_for_log("^done " + re.escape(line) + "$", timeout=10, start=start)

    def dialogs(self, title: str) -> list[int]:
        return self.shell.viewable_windows(f"^{re.escape(title)}$")

    def wait_dialog(self, title: str) -> int:
        return self.shell.wait_for_window(f"^{re.escape(title)}$", timeout=20)

    def answer(self, window: int, key: str):
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the dialog to take focus")
        self.desktop.run(["xdotool", "key", "--clearmodifiers", key])
        wait_until(lambda: self.desktop.map_state(window) in (None, "IsUnMapped"), 10,
                   f"dialog {window:#x} to close",
                   lambda: f"running: {self.shell.running()} marker: {self.marker.exists()} "
                           f"active: {self.desktop.active_window()} windows: {self.shell.describe_windows()}\n"
                           + self.shell.output_tail(5))

    def publish(self, version="0.2.0", content=None, signed_for=None, key=None, mode="whole",
                tamper=False, url=None):
        content = content if content is not None else self.package
        name = f"pkg-{len(self.server.packages)}"
        path = self.root / name
        path.write_bytes(content)
        signature = sign(path, key or our_key(), f"version:{signed_for or version} file:tessary")
        self.server.packages[name] = (content + b"!" if tamper else content, mode)
        self.server.announce(version, url or f"{self.server.origin}/pkg/{name}", signature)

    def assert_untouched(self, why: str):
        self.assertEqual(self.installed.read_bytes(), self.original, why)
        self.assertEqual(sorted(p.name for p in self.installed.parent.iterdir()), ["shell_probe"], why)

    # The scenario ---------------------------------------------------------------------------

    def test_manual_checks_from_up_to_date_through_failures_to_install_and_restart(self):
        # Nothing newer: "Tessary is up to date." under "Software Update"; this first check
        # through the menu's "Check for Updates…".
        self.publish(version="0.1.0")
        self.send("menu check-updates")
        self.answer(self.wait_dialog("Software Update"), "Return")
        self.assertEqual(self.shell.find_logs(FAILED), [])
        self.assert_untouched("no update")

        # Every failure: one warning, the "couldn't check" dialog, the installed files untouched.
        other = make_key(self.root / "other-key")
        failures = [
            ("bad signature", lambda: self.publish(tamper=True)),
            ("a key that is not ours", lambda: self.publish(key=other)),
            ("signed for another version", lambda: self.publish(signed_for="0.3.0")),
            ("older release announced as newer", lambda: self.publish(content=self.package + b"#old\n",
                                                                      signed_for="0.0.9")),
            ("truncated download", lambda: self.publish(mode="truncate")),
            ("oversized download", lambda: self.publish(mode="endless")),
            ("http package URL", lambda: self.publish(url=f"http://127.0.0.1:{self.server.port}/pkg/x")),
            ("endpoint moved to http", lambda: setattr(self.server, "redirect",
                                                       f"http://127.0.0.1:{self.server.port}/desktop/latest.json")),
            ("500", lambda: (setattr(self.server, "redirect", None), setattr(self.server, "document", 500))),
            ("malformed release document", lambda: setattr(self.server, "document", b"{\"version\": [")),
        ]
        for count, (name, arrange) in enumerate(failures, start=1):
            with self.subTest(name):
                arrange()
                self.send("check-updates")
                self.shell.wait_for_logs(FAILED, count, timeout=60)
                self.answer(self.wait_dialog("Software Update"), "Return")
                self.assertEqual(len(self.shell.find_logs(FAILED)), count, name)
                self.assert_untouched(name)

        # A manual check while another runs shows nothing: one request, one dialog.
        self.publish(version="0.1.0")
        self.server.document_mode = "hang"
        requests = len(self.server.requests)
        self.send("check-updates")
        wait_until(lambda: len(self.server.requests) == requests + 1, 10, "the first check's request")
        self.send("check-updates")
        self.server.release()
        window = self.wait_dialog("Software Update")
        self.server.document_mode = "whole"
        self.assertEqual(len(self.dialogs("Software Update")), 1)
        self.answer(window, "Return")
        self.assertEqual(len(self.server.requests), requests + 1)

        # A newer signed release is installed at once; the restart is offered with its version.
        self.publish()
        start = len(self.shell.lines)
        self.send("check-updates")
        self.shell.wait_for_log(log_line("info", TARGET, re.escape("update 0.2.0 installed") + "$"),
                                timeout=30, start=start)
        self.assertEqual(len(self.shell.find_logs(log_line("info", TARGET, re.escape(
            "update 0.2.0 available, installing") + "$"), start=start)), 1)
        self.assertEqual(self.installed.read_bytes(), self.package)
        # "Later" keeps the old version running.
        self.answer(self.wait_dialog("Update ready"), "Escape")
        self.send("eval 1")
        self.assertTrue(self.shell.running())

        # After the install a manual check only offers the restart, without a request.
        requests = len(self.server.requests)
        self.send("check-updates")
        dialog = self.wait_dialog("Update ready")
        self.assertEqual(len(self.server.requests), requests)
        # "Restart" (the default button) ends the shell and starts the installed package with the
        # same arguments.
        self.answer(dialog, "Return")
        self.assertEqual(self.shell.wait_exit(timeout=20), 0)
        wait_until(self.marker.exists, 10, "the new version to start")
        self.assertEqual(self.marker.read_text(), "new shell\n")
        self.assertEqual(len(self.shell.find_logs(FAILED)), len(failures))


if __name__ == "__main__":
    import unittest
    unittest.main()
