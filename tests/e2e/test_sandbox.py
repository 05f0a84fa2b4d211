"""The web processes' sandbox, end to end: every page runs in a web process inside bubblewrap
(namespaces of its own, seen in /proc), where bubblewrap cannot run the shell says so once and
runs on, and TESSARY_SANDBOX=strict makes it refuse to start instead.

Run from the project root after a build:
  TESSARY_BIN=build/tessary TESSARY_SHELL_PROBE=build/tests/shell_probe \
    python3 -m unittest tests.e2e.test_sandbox
"""

from __future__ import annotations

import os
import re
import stat
import unittest
from pathlib import Path

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, page_loaded, probe_binary

TARGET = "tessary_desktop_lib"
SANDBOXED = log_line("info", TARGET, re.escape("web processes run in the bubblewrap sandbox") + "$")
UNSANDBOXED = log_line("warning", TARGET, re.escape("pages run without the web-process sandbox: ")
                       + "bubblewrap cannot make the sandbox's namespaces here: bwrap: No permissions")
NAMESPACES = ("mnt", "pid", "net", "uts")
REFUSAL = "bwrap: No permissions to create new namespace"


def namespace(pid: int, kind: str) -> str:
    return os.readlink(f"/proc/{pid}/ns/{kind}")


class Sandbox(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.site = self.start_site()

    def refusing_bubblewrap(self) -> Path:
        """A bubblewrap that fails as it does in a container without user namespaces."""
        script = self.desktop.root / "bwrap"
        script.write_text(f"#!/bin/sh\necho '{REFUSAL}' >&2\nexit 1\n")
        script.chmod(script.stat().st_mode | stat.S_IXUSR)
        return script

    def test_pages_run_in_web_processes_with_namespaces_of_their_own(self):
        shell = self.launch(self.site.url("/chat"))
        shell.wait_for_log(SANDBOXED, timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(page_loaded(self.site.url("/chat")), timeout=WINDOW_TIMEOUT)
        web = wait_until(shell.web_processes, WINDOW_TIMEOUT, "a web process")
        for pid in web:
            for kind in NAMESPACES:
                self.assertNotEqual(namespace(shell.pid, kind), namespace(pid, kind),
                                    f"web process {pid} shares the shell's {kind} namespace")
        # bubblewrap is the web process's parent, a child of the shell.
        tree = shell.process_tree()
        self.assertIn("bwrap", tree.values())
        self.assertEqual([], shell.find_logs(UNSANDBOXED))

    def test_without_bubblewrap_one_warning_and_pages_still_load(self):
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": self.site.url("/chat"),
                                                "TESSARY_TEST_BWRAP": str(self.refusing_bubblewrap())},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        shell.wait_for_log(page_loaded(self.site.url("/chat")), timeout=WINDOW_TIMEOUT)
        self.assertEqual(1, len(shell.find_logs(UNSANDBOXED)), shell.output_tail())
        self.assertEqual([], shell.find_logs(SANDBOXED))
        web = wait_until(shell.web_processes, WINDOW_TIMEOUT, "a web process")
        self.assertEqual(namespace(shell.pid, "pid"), namespace(web[0], "pid"))

    def test_strict_refuses_to_start_where_bubblewrap_cannot_run(self):
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": self.site.url("/chat"),
                                                "TESSARY_TEST_BWRAP": str(self.refusing_bubblewrap()),
                                                "TESSARY_SANDBOX": "strict"},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        self.assertEqual(1, shell.wait_exit(timeout=WINDOW_TIMEOUT))
        shell.wait_for_log(re.escape("the web-process sandbox is required but cannot run: bubblewrap cannot make "
                                     f"the sandbox's namespaces here: {REFUSAL}"))
        self.assertEqual([], shell.web_processes())
        # Nothing of the site was asked for: the shell stopped before its connect loop.
        self.assertEqual([], self.site.requests)

    def test_a_misspelt_setting_is_an_error_not_the_default(self):
        shell = self.launch(self.site.url("/chat"), TESSARY_SANDBOX="Strict")
        self.assertEqual(1, shell.wait_exit(timeout=WINDOW_TIMEOUT))
        shell.wait_for_log(re.escape('error while building the Tessary desktop shell: '
                                     'TESSARY_SANDBOX may only be "strict" (or not set)'))


if __name__ == "__main__":
    unittest.main()
