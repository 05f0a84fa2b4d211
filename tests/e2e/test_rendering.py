"""How pages are drawn, end to end: on a machine whose only OpenGL renderer is a software one (no
GPU render node), the shell draws pages without OpenGL compositing in every process it starts,
and what it launches for the user (the default browser) does not inherit its switch for that.

The other tests run with WebKit's own switch already set by the test session; these take it away,
as a user's session would not have it. Run from the project root after a build:
  TESSARY_BIN=build/tessary TESSARY_SHELL_PROBE=build/tests/shell_probe \
    python3 -m unittest tests.e2e.test_rendering
"""

from __future__ import annotations

import json
import re
import unittest
from pathlib import Path

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, probe_binary

SWITCH = "WEBKIT_DISABLE_COMPOSITING_MODE"
DECIDED = log_line("info", "tessary_desktop_lib",
                   re.escape("only a software OpenGL renderer: pages are drawn without compositing") + "$")
TIMEOUT = 20.0


def has_gpu() -> bool:
    return any(Path("/dev/dri").glob("renderD*")) if Path("/dev/dri").is_dir() else False


@unittest.skipIf(has_gpu(), "this machine has a GPU render node: WebKit keeps compositing there")
class SoftwareRenderer(DesktopTestCase):
    def setUp(self):
        super().setUp()
        # What the test session sets to keep WebKit off OpenGL, a user's session does not.
        for name in (SWITCH, "LIBGL_ALWAYS_SOFTWARE"):
            self.desktop.env.pop(name, None)
        self.site = self.start_site()
        self.launched = self.desktop.root / "launched.jsonl"
        self.register_browser()

    def register_browser(self):
        """A default browser whose command records the URL and whether it got the switch."""
        self.desktop.set_default_handler(
            "browser", f'printf \'{{"url": "%s", "switch": "%s"}}\\n\' "$1" "${{{SWITCH}-unset}}" '
                       f'>> "{self.launched}"\n', ["x-scheme-handler/https"])

    def launched_records(self) -> list[dict]:
        try:
            return [json.loads(line) for line in self.launched.read_text().splitlines()]
        except FileNotFoundError:
            return []

    def start(self, **env):
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": self.site.url("/opener.html"), **env},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        shell.wait_for_log(re.escape("page loaded: http://127.0.0.1/opener.html"), timeout=WINDOW_TIMEOUT)
        return shell

    def open_in_browser(self, shell, url: str):
        script = f"window.__open('browser', {json.dumps(url)})"
        shell.send("eval " + script)
        shell.wait_for_log(re.escape("done eval " + script) + "$", timeout=TIMEOUT)
        return wait_until(lambda: [r for r in self.launched_records() if r["url"] == url], TIMEOUT,
                          f"the browser to be started for {url}")[0]

    def test_no_opengl_anywhere_and_the_browser_does_not_inherit_the_switch(self):
        shell = self.start()
        shell.wait_for_log(DECIDED, timeout=TIMEOUT)
        # Mesa's software renderer runs threads named llvmpipe-<n> in each process that uses it.
        self.assertEqual([], sorted(n for n in shell.thread_names() if n.startswith("llvmpipe")))
        self.assertEqual(1, len(shell.web_processes()))
        self.assertEqual("unset", self.open_in_browser(shell, "https://example.com/first")["switch"])

    def test_a_switch_the_user_set_is_left_alone(self):
        shell = self.start(**{SWITCH: "1"})
        self.assertEqual("1", self.open_in_browser(shell, "https://example.com/second")["switch"])
        self.assertEqual([], shell.find_logs(DECIDED))


if __name__ == "__main__":
    unittest.main()
