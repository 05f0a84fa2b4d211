"""Start-up failures end the process with the shell's fatal text instead of a half-built app."""

from __future__ import annotations

import os
import subprocess
import tempfile
import unittest

from tests.support.desktop import tessary_binary


class FatalStartTest(unittest.TestCase):
    def test_no_display_is_a_fatal_build_error(self):
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                   "XDG_STATE_HOME": f"{home}/state", "XDG_DATA_HOME": f"{home}/data",
                   "XDG_CACHE_HOME": f"{home}/cache", "XDG_CONFIG_HOME": f"{home}/config",
                   "GDK_BACKEND": "x11", "DISPLAY": ":999999"}
            done = subprocess.run([str(tessary_binary())], env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=60)
        self.assertNotEqual(0, done.returncode)
        self.assertIn("error while building the Tessary desktop shell: ", done.stderr)
