"""The command line end to end: "--help", "--version" and unknown options are answered before the
shell starts, so they need no display and no bus, and a second launch refuses a typo just as a
first one does instead of handing it to the running shell.

Run from the project root, after a build:
  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_command_line
"""

from __future__ import annotations

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from tests.support.desktop import tessary_binary
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase

VERSION = re.search(r"project\(tessary VERSION ([0-9.]+)",
                    (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()).group(1)
OPTIONS_IN_USAGE = ("--hidden", "--quick", "--version", "-v", "--help", "-h", "tessary:")


def run_bare(args, timeout=10):
    """`tessary args` with nothing but a PATH and an empty HOME: no display, no session bus."""
    with tempfile.TemporaryDirectory() as home:
        done = subprocess.run([str(tessary_binary()), *args],
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
        written = list(Path(home).iterdir())
    return done, written


class WithoutDisplayTest(unittest.TestCase):
    def assert_usage(self, text: str):
        self.assertTrue(text.startswith("Usage: tessary"), text)
        for option in OPTIONS_IN_USAGE:
            self.assertIn(option, text)

    def test_help_prints_the_usage_and_exits(self):
        for option in ("--help", "-h", "--hidden --help", "--help tessary://chat"):
            with self.subTest(args=option):
                done, written = run_bare(option.split())
                self.assertEqual((done.returncode, done.stderr, written), (0, "", []))
                self.assert_usage(done.stdout)

    def test_version_and_its_short_form(self):
        for option in ("--version", "-v"):
            with self.subTest(args=option):
                done, written = run_bare([option])
                self.assertEqual((done.returncode, done.stdout, done.stderr, written),
                                 (0, f"Tessary {VERSION}\n", "", []))

    def test_an_unknown_option_is_refused_with_the_usage(self):
        for args, named in ((["--bogus"], "--bogus"), (["--hidden", "-x"], "-x"),
                            (["--hiddenx"], "--hiddenx"), (["--HIDDEN"], "--HIDDEN"),
                            (["--hid"], "--hid"), (["--help", "--bogus"], "--bogus")):
            with self.subTest(args=args):
                done, written = run_bare(args)
                self.assertEqual((done.returncode, done.stdout, written), (2, "", []))
                first, _, rest = done.stderr.partition("\n")
                self.assertEqual(first, f"tessary: unknown option '{named}'")
                self.assert_usage(rest)


class BesideARunningShellTest(DesktopTestCase):
    def run_second(self, args):
        env = dict(self.desktop.env, TESSARY_DESKTOP_URL=self.url)
        return subprocess.run([str(tessary_binary()), *args], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=20)

    def test_a_second_launch_answers_itself_and_hands_nothing_over(self):
        self.url = self.unreachable_url()
        shell = self.launch(self.url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)

        for args, code in ((["--bogus"], 2), (["--help"], 0), (["-h"], 0), (["-v"], 0)):
            with self.subTest(args=args):
                done = self.run_second(args)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn("Tessary" if args == ["-v"] else "Usage: tessary",
                              done.stdout if code == 0 else done.stderr)
                if code == 2:
                    self.assertTrue(done.stderr.startswith("tessary: unknown option '--bogus'\n"))
                # Handed over, any of these would have shown the hidden window.
                self.assertEqual(self.desktop.map_state(window), "IsUnMapped")

        # The shell is still there and a plain second launch still reaches it.
        self.assertEqual(self.run_second([]).returncode, 0)
        shell.wait_for_map_state(window, "IsViewable", timeout=10)
        self.assertEqual(self.end(shell), 0)


if __name__ == "__main__":
    unittest.main()
