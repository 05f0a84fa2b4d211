"""Start-up and exit end to end: the single-instance hand-over comes before anything that needs a
display, "--version" needs neither display nor bus, and a restart request ends the shell through
its normal exit path and starts it again as the first instance.

Run from the project root, after a build:
  TESSARY_BIN=build/tessary TESSARY_SHELL_PROBE=build/tests/shell_probe \
    python3 -m unittest tests.e2e.test_startup
"""

from __future__ import annotations

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from tests.support.desktop import APP_ID, tessary_binary, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, connect_warning, probe_binary

PROBE_ID = "app.tessary.desktop.Probe"
VERSION = re.search(r"project\(tessary VERSION ([0-9.]+)",
                    (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()).group(1)


class HandOverTest(DesktopTestCase):
    def run_without_display(self, args, timeout=20):
        """`tessary args` in this session's bus and HOME, but with no display at all."""
        env = {k: v for k, v in self.desktop.env.items() if k not in ("DISPLAY", "XAUTHORITY")}
        env["TESSARY_DESKTOP_URL"] = self.url
        return subprocess.run([str(tessary_binary()), *args], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def test_a_second_launch_without_a_display_brings_the_first_forward(self):
        self.url = self.unreachable_url()
        shell = self.launch(self.url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(connect_warning(re.match(r"^\w+://[^/]+", self.url).group(0)), timeout=15)
        logs_before = sorted(p.name for p in shell.log_dir.glob("*"))

        for args in ([], ["--hidden"]):
            with self.subTest(args=args):
                self.desktop.close_window(window)
                shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
                done = self.run_without_display(args)
                # Handed over and done: no display needed, nothing printed (no log opened).
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                shell.wait_for_map_state(window, "IsViewable", timeout=10)
                self.assertEqual(shell.windows(visible_only=True), [window])

        self.assertEqual(sorted(p.name for p in shell.log_dir.glob("*")), logs_before)
        self.assertTrue(shell.running())

    def test_a_link_without_a_display_reaches_the_first_instance(self):
        self.url = self.unreachable_url()
        shell = self.launch(self.url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
        done = self.run_without_display(["tessary://settings"])
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        shell.wait_for_log(r"\[tessary_desktop_lib::links\] link -> /settings$", timeout=10)
        shell.wait_for_map_state(window, "IsViewable", timeout=10)

    def test_version_needs_no_display_and_leaves_a_running_shell_alone(self):
        with tempfile.TemporaryDirectory() as home:
            # Nothing but a PATH: no display, no session bus, a HOME nothing may be written to.
            done = subprocess.run([str(tessary_binary()), "--version"],
                                  env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home},
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
            self.assertEqual((done.returncode, done.stdout, done.stderr),
                             (0, f"Tessary {VERSION}\n", ""))
            self.assertEqual(list(Path(home).iterdir()), [])

        # Beside a running first instance it answers itself and hands nothing over.
        shell = self.launch(self.unreachable_url())
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
        second = self.launch(shell.env["TESSARY_DESKTOP_URL"], ["--version"])
        self.assertEqual(second.wait_exit(timeout=20), 0)
        self.assertEqual(second.lines, [f"Tessary {VERSION}"])
        self.assertEqual(self.desktop.map_state(window), "IsUnMapped")


class RestartTest(DesktopTestCase):
    def name_owner_pid(self, name: str):
        result = self.desktop.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
             f"string:{name}"], check=False)
        found = re.search(r"uint32 (\d+)", result.stdout)
        return int(found.group(1)) if result.returncode == 0 and found else None

    def test_restart_exits_normally_and_comes_back_as_the_first_instance(self):
        url = self.unreachable_url()
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": url},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        shell.wait_for_log(rf"^ready {shell.pid}$", timeout=WINDOW_TIMEOUT)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.assertEqual(self.name_owner_pid(PROBE_ID), shell.pid)

        # Moved just before the restart: the normal exit path saves it.
        self.desktop.move_resize(window, 150, 110, 1000, 700)
        wait_until(lambda: self.desktop.geometry(window).size == (1000, 700), 10,
                   "the window manager to resize the window")
        moved = self.desktop.geometry(window)
        start = len(shell.lines)
        shell.send("restart")

        # The same process (exec keeps the pid) runs set-up again: it became the first instance
        # instead of handing itself over to the one that was ending.
        shell.wait_for_log(rf"^ready {shell.pid}$", timeout=WINDOW_TIMEOUT, start=start)
        self.assertTrue(shell.running())
        self.assertEqual(self.name_owner_pid(PROBE_ID), shell.pid)
        self.assertEqual(shell.saved_state()["main"]["width"], 1000)
        # (The X server may hand the new window the old one's id.)
        again = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        wait_until(lambda: self.desktop.geometry(again) == moved, 10,
                   f"the restored window at {moved}",
                   lambda: f"geometry: {self.desktop.geometry(again)}")

        # The restarted shell works as before: it takes commands and a second launch reaches it.
        start = len(shell.lines)
        shell.send("open /chat?after=restart")
        shell.wait_for_log(r"^done open /chat\?after=restart$", timeout=10, start=start)
        self.assertEqual(self.end(shell), 0)


if __name__ == "__main__":
    unittest.main()
