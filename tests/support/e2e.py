"""Base test case for the end-to-end tests: one private Desktop per test, shells launched into
it, the shells' output printed (and a screenshot saved) when a test fails."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse
from pathlib import Path
from typing import Optional, Sequence

from tests.site.server import TestSite
from tests.support.desktop import Desktop, Shell, free_port, log_line, tessary_binary
from tests.support.log_privacy import leaks, log_file_lines

# Generous but bounded: the first WebKit start under Xvfb can take several seconds.
WINDOW_TIMEOUT = 30.0
# Screenshots the tests take for a look by eye: kept with the build, never compared to stored ones.
SCREENSHOTS = Path(__file__).resolve().parents[2] / "build" / "screenshots"


class DesktopTestCase(unittest.TestCase):
    # What the test's Desktop is made with ({"wayland": True}, ...).
    desktop_options: dict = {}

    def setUp(self):
        if not tessary_binary().is_file():
            self.fail(f"no tessary binary at {tessary_binary()}; build it or set TESSARY_BIN")
        self.desktop = Desktop(**self.desktop_options)
        self.desktop.__enter__()
        # Cleanups run last-in first-out: report first, while the processes still exist.
        self.addCleanup(self.desktop.close)
        self.addCleanup(self._check_log_privacy)
        self.addCleanup(self._report_failure)
        self.shells: list[Shell] = []
        # Texts no log line may hold (banner bodies, for one); a test adds its own.
        self.log_secrets: list[str] = []

    def launch(self, url: Optional[str], args: Sequence[str] = (), **env) -> Shell:
        """Starts `tessary` in this test's desktop with TESSARY_DESKTOP_URL set to `url`
        (left unset when None)."""
        extra = dict(env)
        if url is not None:
            extra["TESSARY_DESKTOP_URL"] = url
        shell = self.desktop.launch(args, extra)
        self.shells.append(shell)
        return shell

    def launch_driven(self, url: str, retry_period: Optional[float] = None,
                      probe_limit: Optional[float] = None, **env_extra: str) -> Shell:
        """Starts shell_probe in "shell" mode: the shell's own set-up on the real backend, driven
        by lines on stdin, with the connect loop's retry period and probe limit shortened (or
        lengthened) for the test. The shipped binary always runs with 10 s and 8 s."""
        env = {"TESSARY_DESKTOP_URL": url, **env_extra}
        if retry_period is not None:
            env["TESSARY_TEST_RETRY_PERIOD_MS"] = str(int(retry_period * 1000))
        if probe_limit is not None:
            env["TESSARY_TEST_PROBE_LIMIT_MS"] = str(int(probe_limit * 1000))
        shell = self.desktop.launch(["shell"], env, binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        return shell

    def start_site(self, port: int = 0, **controls) -> TestSite:
        site = TestSite(port)
        site.configure(**controls)
        site.start()
        self.addCleanup(site.stop)
        return site

    def unreachable_url(self) -> str:
        return f"http://127.0.0.1:{free_port()}/chat"

    def end(self, shell: Shell) -> int:
        """Ends a shell with SIGTERM (as a session logout would) and returns its exit code."""
        return shell.terminate(timeout=10)

    def _check_log_privacy(self):
        """Every shell of the test, its output and its log files, against the privacy rule."""
        found = []
        for shell in self.shells:
            found += leaks(shell.lines, self.log_secrets)
            found += leaks(log_file_lines(shell.log_dir), self.log_secrets)
        self.assertEqual([], found, "the shell logged what it must not")

    def _failed(self) -> bool:
        """Whether this test (or one of its subtests) has failed so far. The outcome's own
        success flag cannot tell: unittest sets it anew for each cleanup it runs."""
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return False
        return any(test is self or getattr(test, "test_case", None) is self
                   for test, _ in [*result.failures, *result.errors])

    def _report_failure(self):
        if not self._failed():
            return
        for shell in self.shells:
            sys.stderr.write(f"\n--- {self.id()}: tessary {shell.args} ---\n"
                             + shell.output_tail(80) + "\n")
            if shell.running():
                for pid in [shell.pid, *shell.web_processes()]:
                    sys.stderr.write(stacks(pid))
        artifacts = os.environ.get("TESSARY_TEST_ARTIFACTS")
        if artifacts and self.desktop.root is not None:
            folder = Path(artifacts)
            folder.mkdir(parents=True, exist_ok=True)
            stem = re.sub(r"[^A-Za-z0-9_.-]", "_", self.id())
            try:
                self.desktop.screenshot(folder / f"{stem}.png")
            except Exception as error:  # a failed screenshot must not hide the test's failure
                sys.stderr.write(f"screenshot failed: {error}\n")
            for index, shell in enumerate(self.shells):
                (folder / f"{stem}.{index}.log").write_text("\n".join(shell.lines) + "\n")


def stacks(pid: int) -> str:
    """Where each thread of a running shell is: for a shell that stopped doing what the test
    waited for (a UI thread blocked shows here). Empty without gdb or the right to attach."""
    gdb = shutil.which("gdb")
    if gdb is None:
        return ""
    try:
        result = subprocess.run([gdb, "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt 12"],
                                capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        return "stacks: gdb took too long\n"
    threads = [line for line in result.stdout.splitlines() if line.startswith(("Thread ", "#"))]
    return f"stacks of pid {pid}:\n" + "\n".join(threads) + "\n"


def probe_binary() -> Path:
    """The test driver on the real backend and core (tests/webkit/shell_probe.cpp)."""
    return Path(os.environ.get("TESSARY_SHELL_PROBE",
                               Path(__file__).resolve().parents[2] / "build/tests/shell_probe"))


def connect_warning(origin: str, reason: str = ".+") -> str:
    """Regex for the connect loop's failed-probe line for `origin`."""
    return log_line("warning", "tessary_desktop_lib::connect",
                    re.escape(f"{origin} unreachable: ") + f"({reason})$")


def shown_labels(shell: Shell) -> list[str]:
    """The texts of every label a shell_probe-driven shell shows (menu bar and overlays included)."""
    start = len(shell.lines)
    shell.send("labels")
    shell.wait_for_log("^labels end$", timeout=10, start=start)
    return [line[len("label "):] for line in shell.lines[start:] if line.startswith("label ")]


def toolbar_labels(shell: Shell) -> list[str]:
    """The texts of the labels shown in the unified toolbar (its menu row, when it has one)."""
    start = len(shell.lines)
    shell.send("labels")
    shell.wait_for_log("^labels end$", timeout=10, start=start)
    return [line[len("toolbar label "):] for line in shell.lines[start:] if line.startswith("toolbar label ")]


def page_loaded(url: str) -> str:
    """Regex for the main window's page-load line: the log shows scheme, host and path only."""
    parts = urllib.parse.urlsplit(url)
    shown = f"{parts.scheme}://{parts.hostname or ''}{parts.path}"
    return log_line("info", "tessary_desktop_lib", re.escape(f"page loaded: {shown}") + "$")


def elapsed_since(moment: float) -> float:
    return time.monotonic() - moment
