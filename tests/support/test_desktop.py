"""Checks of the desktop session harness: every GUI test trusts it to give a working, private
session and to leave nothing behind."""

import json
import os
import signal
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.support.desktop import Desktop, WaitTimeout, wait_until  # noqa: E402

PROJECT = Path(__file__).resolve().parents[2]
WITH_DISPLAY = Path(__file__).resolve().parent / "with_display.py"
SIGTERMED_RUN = """
import json, threading
from tests.support.desktop import Desktop
desktop = Desktop().__enter__()
print(json.dumps({"root": str(desktop.root), "pids": [p.pid for p in desktop._processes]}),
      flush=True)
threading.Event().wait(60)
"""


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for every purpose here.
    stat = Path(f"/proc/{pid}/stat")
    return stat.exists() and stat.read_text().split(") ", 1)[1][0] != "Z"


class DesktopHarnessTest(unittest.TestCase):
    def test_session_is_private_working_and_cleaned_up(self):
        with Desktop() as desktop:
            root = desktop.root
            pids = [p.pid for p in desktop._processes]
            for name in ("HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                         "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
                with self.subTest(variable=name):
                    self.assertTrue(Path(desktop.env[name]).is_relative_to(root))
                    self.assertTrue(Path(desktop.env[name]).is_dir())
            self.assertEqual(desktop.runtime_dir.stat().st_mode & 0o777, 0o700)
            self.assertEqual(desktop.env["GDK_BACKEND"], "x11")
            self.assertNotIn("TESSARY_DESKTOP_URL", desktop.env)

            self.assertIn("1920x1080 pixels", desktop.run(["xdpyinfo"]).stdout)
            self.assertIn("Openbox", desktop.run(
                ["wmctrl", "-m"]).stdout)
            names = desktop.run(["dbus-send", "--session", "--print-reply",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.ListNames"]).stdout
            self.assertIn("org.freedesktop.DBus", names)
            self.assertTrue(desktop.env["DBUS_SESSION_BUS_ADDRESS"].startswith(
                f"unix:path={desktop.runtime_dir}"))
            self.assertEqual(len(pids), 3)
            self.assertTrue(all(alive(pid) for pid in pids))
        self.assertFalse(root.exists())
        self.assertEqual([pid for pid in pids if alive(pid)], [])

    def test_the_bus_activates_only_the_tests_own_services(self):
        """Whatever the machine installs in its D-Bus service folders (a notification daemon,
        dconf, ...) is never started on the test bus; a service file the test writes is."""
        with Desktop(window_manager=False) as desktop:
            def activatable():
                return desktop.run(["dbus-send", "--session", "--print-reply",
                                    "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.ListActivatableNames"]).stdout
            self.assertEqual(['"org.freedesktop.DBus"'],
                             [w for w in activatable().split() if w.startswith('"')])
            (desktop.dbus_service_dir / "org.example.TestOnly.service").write_text(
                "[D-BUS Service]\nName=org.example.TestOnly\nExec=/bin/false\n")
            desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"])
            self.assertIn('"org.example.TestOnly"', activatable())

    def test_failure_inside_the_session_still_cleans_up(self):
        with self.assertRaises(ZeroDivisionError):
            with Desktop(window_manager=False) as desktop:
                root, pids = desktop.root, [p.pid for p in desktop._processes]
                1 / 0
        self.assertFalse(root.exists())
        self.assertEqual([pid for pid in pids if alive(pid)], [])

    def test_sigterm_to_the_test_run_still_cleans_up(self):
        # What a ctest timeout does to a test run that holds a session open.
        child = subprocess.Popen([sys.executable, "-c", SIGTERMED_RUN], cwd=PROJECT,
                                 stdout=subprocess.PIPE, text=True)
        try:
            started = json.loads(child.stdout.readline())
            child.send_signal(signal.SIGTERM)
            self.assertNotEqual(child.wait(timeout=30), 0)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
            child.stdout.close()
        self.assertFalse(Path(started["root"]).exists())
        self.assertEqual([pid for pid in started["pids"] if alive(pid)], [])

    def test_a_wayland_session_has_a_seat_windows_focus_and_no_x_display(self):
        with Desktop(wayland=True, screen="1280x800x24") as desktop:
            root, pids = desktop.root, [p.pid for p in desktop._processes]
            self.assertNotIn("DISPLAY", desktop.env)
            self.assertEqual(("wayland", "wayland"), (desktop.env["GDK_BACKEND"], desktop.env["XDG_SESSION_TYPE"]))
            self.assertTrue((desktop.runtime_dir / desktop.env["WAYLAND_DISPLAY"]).is_socket())
            # The X tools drive weston's Xvfb; the session's programs do not see it.
            self.assertIn("1280x800 pixels", desktop.run(["xdpyinfo"]).stdout)
            self.assertEqual([], desktop.weston_session().titles())

            first = subprocess.Popen(["weston-flower"], env=desktop.env, start_new_session=True)
            second = None
            try:
                wait_until(lambda: desktop.weston_session().keyboard_focus() == "Flower", 20, "the flower focused")
                # A second window takes the keyboard from the first: the log follows the focus,
                # not merely the last window made.
                second = subprocess.Popen(["weston-clickdot"], env=desktop.env, start_new_session=True)
                wait_until(lambda: len(desktop.weston_session().titles()) == 2, 20, "two windows")
                focused = wait_until(lambda: desktop.weston_session().keyboard_focus() not in (None, "Flower")
                                     and desktop.weston_session().keyboard_focus(), 20, "the focus to move")
                self.assertEqual(["Flower", focused], desktop.weston_session().titles())
                self.assertGreater(desktop.screenshot(root / "shot.png").stat().st_size, 0)
            finally:
                for process in (first, second):
                    if process is not None:
                        process.kill()
                        process.wait()
        self.assertFalse(root.exists())
        self.assertEqual([pid for pid in pids if alive(pid)], [])

    def test_two_sessions_side_by_side(self):
        with Desktop(window_manager=False) as one, Desktop(window_manager=False) as two:
            self.assertNotEqual(one.display, two.display)
            self.assertNotEqual(one.env["DBUS_SESSION_BUS_ADDRESS"],
                                two.env["DBUS_SESSION_BUS_ADDRESS"])

    def test_a_shells_process_tree_and_its_threads(self):
        with Desktop(window_manager=False) as desktop:
            # A leader with a child and a grandchild (names as /proc has them).
            script = "sleep 60 & sh -c 'sleep 61 & wait' & echo started; wait"
            shell = desktop.launch(["-c", script], binary=Path("/bin/sh"))
            shell.wait_for_log("^started$")
            tree = wait_until(lambda: (lambda t: t if sorted(t.values()).count("sleep") == 2 else None)(
                shell.process_tree()), 10, "both sleeps in the tree")
            self.assertEqual(sorted(tree.values()), ["sh", "sh", "sleep", "sleep"])
            self.assertEqual(tree[shell.pid], "sh")
            self.assertEqual(shell.web_processes(), [])
            self.assertEqual(shell.thread_names(), {"sh", "sleep"})

    def test_wait_until_returns_the_value_or_fails_at_the_deadline(self):
        self.assertEqual(wait_until(lambda: 7, 1, "a value"), 7)
        with self.assertRaisesRegex(WaitTimeout, "(?s)nothing.*details"):
            wait_until(lambda: None, 0.2, "nothing", lambda: "details")

    def test_with_display_runs_the_command_and_passes_its_code(self):
        for script, code in (("xdpyinfo >/dev/null && test -n \"$DBUS_SESSION_BUS_ADDRESS\"", 0),
                             ("exit 7", 7)):
            with self.subTest(script=script):
                result = subprocess.run([sys.executable, str(WITH_DISPLAY), "--", "sh", "-c",
                                         script], timeout=60)
                self.assertEqual(result.returncode, code)


if __name__ == "__main__":
    unittest.main()
