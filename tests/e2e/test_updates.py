"""Updates in the real shell (shell_probe's "shell" mode: the shell's own set-up on the real
backend, with the test build's key and endpoint): manual checks against an HTTPS release server
on 127.0.0.1 whose certificate authority the shell trusts through SSL_CERT_FILE, the dialogs
seen by their window titles and answered with the keyboard, and the restart into the installed
package. The shell runs from a copy, so the update replaces that copy. Packages are real
executables of this machine (tests/update/update_stub.cpp); the dialogs' texts are read back from
the shell ("dialogs"). A copy laid out as the Debian package installs it (the package-managed
marker under its prefix) checks but never installs, and a build without an update key makes no
request at all."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, probe_binary
from tests.support.gmenu import activate, read_menubar
from tests.support.release_server import ReleaseServer, make_key, package_name, sign, stub_package

PROJECT = Path(__file__).resolve().parents[2]
TARGET = "tessary_desktop_lib::update"
FAILED = log_line("warning", TARGET, re.escape("update check failed: ") + ".+$")
NETWORK = "Tessary couldn't reach the update server. Try again later."
SERVER = "The update server answered with an error. Try again later."
REFUSED = "Tessary refused the update: it is not a valid signed release for this computer."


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
        self.marker = self.root / "restarted"
        self.package = stub_package("0.2.0", marker=self.marker)
        self.site = self.start_site()

    def start_shell(self, installed: Path, **env):
        """The shell from a copy of shell_probe at `installed` (the file an update replaces)."""
        self.installed = installed
        self.installed.parent.mkdir(parents=True)
        shutil.copy2(probe_binary(), self.installed)
        self.original = self.installed.read_bytes()
        self.shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": self.site.url("/chat"),
                                                     "SSL_CERT_FILE": str(self.server.ca),
                                                     "CURL_CA_BUNDLE": str(self.server.ca), **env},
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

    def dialog_texts(self) -> list[str]:
        """"<title> | <text>" of every message dialog on screen."""
        start = len(self.shell.lines)
        self.shell.send("dialogs")
        self.shell.wait_for_log("^dialogs end$", timeout=10, start=start)
        return [line[len("dialog "):] for line in self.shell.lines[start:] if line.startswith("dialog ")]

    def tell(self, text: str) -> int:
        """The one "Software Update" dialog, once it shows `text`."""
        window = self.wait_dialog("Software Update")
        wait_until(lambda: self.dialog_texts() == ["Software Update | " + text], 10,
                   f"the dialog to say {text!r}", lambda: str(self.dialog_texts()))
        return window

    def publish(self, version="0.2.0", content=None, signed_for=None, key=None, mode="whole",
                tamper=False, url=None, file=None):
        content = content if content is not None else self.package
        name = f"pkg-{len(self.server.packages)}"
        path = self.root / name
        path.write_bytes(content)
        signed_for = signed_for or version
        signature = sign(path, key or our_key(), f"version:{signed_for} file:{file or package_name(signed_for)}")
        self.server.packages[name] = (content + b"!" if tamper else content, mode)
        self.server.announce(version, url or f"{self.server.origin}/pkg/{name}", signature)

    def assert_untouched(self, why: str):
        self.assertEqual(self.installed.read_bytes(), self.original, why)
        self.assertEqual(sorted(p.name for p in self.installed.parent.iterdir()), ["shell_probe"], why)

    # The scenario ---------------------------------------------------------------------------

    def test_manual_checks_from_up_to_date_through_failures_to_install_and_restart(self):
        self.start_shell(self.root / "app" / "shell_probe")
        # Nothing newer: "Tessary is up to date." under "Software Update"; this first check
        # through the menu's "Check for Updates…".
        self.publish(version="0.1.0")
        main = self.shell.wait_for_window("^Tessary", WINDOW_TIMEOUT)
        self.send("menu check-updates")
        told = self.tell("Tessary is up to date.")
        # Over the main window, which is shown, and modal to it.
        transient = self.desktop.run(["xprop", "-id", str(told), "WM_TRANSIENT_FOR"], check=False).stdout
        found = re.search(r"window id # (0x[0-9a-f]+)", transient)
        self.assertTrue(found, transient)
        self.assertEqual(main, int(found.group(1), 16))
        self.assertIn("_NET_WM_STATE_MODAL", self.desktop.net_wm_state(told))
        self.answer(told, "Return")
        self.assertEqual(self.shell.find_logs(FAILED), [])
        self.assert_untouched("no update")

        # Every failure: one warning, a dialog that says which kind in one line, the installed
        # files untouched.
        other = make_key(self.root / "other-key")
        script = b"#!/bin/sh\necho 'Tessary 0.2.0'\n"
        failures = [
            ("bad signature", lambda: self.publish(tamper=True), REFUSED),
            ("a key that is not ours", lambda: self.publish(key=other), REFUSED),
            ("signed for another version", lambda: self.publish(signed_for="0.3.0"), REFUSED),
            ("older release announced as newer", lambda: self.publish(content=stub_package("0.0.9"),
                                                                      signed_for="0.0.9"), REFUSED),
            ("the release's archive, with its own signature",
             lambda: self.publish(content=b"\x1f\x8b\x08\x00" + bytes(64), file=package_name("0.2.0") + ".tar.gz"),
             REFUSED),
            ("a package for another target", lambda: self.publish(file=package_name("0.2.0", "linux-riscv64")), REFUSED),
            ("not an executable of this machine", lambda: self.publish(content=script), REFUSED),
            ("truncated download", lambda: self.publish(mode="truncate"), NETWORK),
            ("oversized download", lambda: self.publish(mode="endless"), NETWORK),
            ("http package URL", lambda: self.publish(url=f"http://127.0.0.1:{self.server.port}/pkg/x"), NETWORK),
            ("endpoint moved to http", lambda: setattr(self.server, "redirect",
                                                       f"http://127.0.0.1:{self.server.port}/desktop/latest.json"),
             NETWORK),
            ("500", lambda: (setattr(self.server, "redirect", None), setattr(self.server, "document", 500)), SERVER),
            ("404", lambda: setattr(self.server, "document", 404), SERVER),
            ("malformed release document", lambda: setattr(self.server, "document", b"{\"version\": ["), NETWORK),
        ]
        for count, (name, arrange, line) in enumerate(failures, start=1):
            with self.subTest(name):
                arrange()
                self.send("check-updates")
                self.shell.wait_for_logs(FAILED, count, timeout=60)
                self.answer(self.tell(line), "Return")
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
        window = self.tell("Tessary is up to date.")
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

    def test_quit_while_a_check_hangs_ends_the_process_at_once(self):
        # A release server that takes the request and never answers: the check would wait out
        # the transfer's own limits (30 s without a byte) were the exit not to cancel it.
        self.server.document_mode = "hang"
        self.start_shell(self.root / "app" / "shell_probe")
        self.send("check-updates")
        wait_until(lambda: "/desktop/latest.json" in self.server.requests, 10, "the check's request")
        start = time.monotonic()
        activate(self.desktop.run, "app.tessary.desktop.Probe", "/app/tessary/desktop/Probe", "quit")
        self.assertEqual(self.shell.wait_exit(timeout=10), 0)
        print(f"\nquit during a hanging update check: exited after {time.monotonic() - start:.2f} s")
        # The cancelled check is no failure: no warning, and no dialog was asked for.
        self.assertFalse(any(re.search(FAILED, line) for line in self.shell.lines), self.shell.output_tail())
        self.shell.wait_for_log(log_line("info", TARGET, "update check ended: the shell is quitting$"), timeout=1)

    def test_a_package_managed_installation_checks_but_names_the_systems_updates(self):
        # Laid out as the Debian package installs it: <prefix>/bin and the marker under
        # <prefix>/lib/tessary. Writable by this user: the marker alone decides.
        prefix = self.root / "usr"
        marker = prefix / "lib" / "tessary" / "package-managed"
        marker.parent.mkdir(parents=True)
        marker.write_text("the package manager's\n")
        self.start_shell(prefix / "bin" / "shell_probe")
        self.publish()
        requests = len(self.server.requests)
        self.send("menu check-updates")
        self.answer(self.tell("Tessary 0.2.0 is available. Update it with your system's software updates."), "Return")
        self.assertEqual(self.server.requests[requests:], ["/desktop/latest.json"])  # checked, nothing downloaded
        self.assertEqual(self.shell.find_logs(FAILED), [])
        self.assertEqual(len(self.shell.find_logs(log_line("info", TARGET, re.escape(
            "update 0.2.0 available; this installation is updated by the system's package manager") + "$"))), 1)
        self.assertEqual(self.installed.read_bytes(), self.original)
        self.assertEqual(sorted(p.name for p in self.installed.parent.iterdir()), ["shell_probe"])
        # Nothing newer: up to date, never "couldn't check".
        self.publish(version="0.1.0")
        self.send("check-updates")
        self.answer(self.tell("Tessary is up to date."), "Return")

    def test_a_build_without_an_update_key_makes_no_request_and_says_so(self):
        self.start_shell(self.root / "app" / "shell_probe", TESSARY_TEST_UPDATES_UNCONFIGURED="1")
        self.publish()
        # The menu bar on the session bus names it (once the shell has exported it).
        app_id = "app.tessary.desktop.Probe"
        object_path = "/" + app_id.replace(".", "/")

        def update_item():
            try:
                items = read_menubar(self.desktop.run, app_id, object_path)[0]["items"]
            except subprocess.CalledProcessError:
                return None
            return next((item.get("label") for item in items if item.get("action") == "app.check-updates"), None)

        label = wait_until(update_item, 20, "the menu bar on the session bus")
        self.assertEqual(label, "Updates Not Configured in This Build")
        self.send("menu check-updates")
        self.answer(self.tell("Updates are not configured in this build."), "Return")
        self.assertEqual(self.server.requests, [])
        self.assertEqual(self.shell.find_logs(FAILED), [])
        self.assertEqual(len(self.shell.find_logs(log_line("info", TARGET, re.escape(
            "updates are not configured in this build") + "$"))), 1)
        self.assertEqual(self.installed.read_bytes(), self.original)


if __name__ == "__main__":
    import unittest
    unittest.main()
