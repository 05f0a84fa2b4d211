"""Permission requests end to end: the shell's own set-up on the real backend (shell_probe
"shell", whose web views get WebKit's stand-in camera and microphone: Xvfb has no camera, and
without one getUserMedia fails before asking) on a test site page that asks for the camera; the
real GTK prompt (modal to the main window, Return on "Don't Allow") answered with xdotool; the
answer kept in the state directory and used by the next run; a frame of another origin refused
without a prompt.

Run from the project root:
  TESSARY_BIN=build/tessary TESSARY_SHELL_PROBE=build/tests/shell_probe \
    python3 -m unittest tests.e2e.test_permissions"""

from __future__ import annotations

import json
import os
import re
import urllib.parse
from pathlib import Path

from tests.support.desktop import log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, probe_binary
from tests.support.gmenu import activate
from tests.support.pixels import Image

PROBE_ID = "app.tessary.desktop.Probe"
PROBE_PATH = "/app/tessary/desktop/Probe"

ROOT = "tessary_desktop_lib"
TIMEOUT = 30.0
PROMPT = "^Permission Request$"
SCREENSHOTS = Path(__file__).resolve().parents[2] / "build" / "screenshots"


class Permissions(DesktopTestCase):
    def start(self, url: str):
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": url, "TESSARY_TEST_MOCK_CAPTURE": "1"},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        return shell

    def outcome(self, site, page: str) -> dict:
        return site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == page)[-1]

    def answer(self, shell, window: int, *keys: str):
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.active_window() == window, 10, "the prompt to take focus")
        self.desktop.run(["xdotool", "key", "--clearmodifiers", *keys])
        wait_until(lambda: self.desktop.map_state(window) in (None, "IsUnMapped"), 10, "the prompt to close",
                   lambda: shell.output_tail(5))

    def prompt_shot(self, prompt: int) -> Path:
        """The screen with the prompt over its window (build/screenshots/permission-prompt.png, or
        the test's artifacts folder), taken once the prompt's text is drawn: a freshly mapped
        window may still be blank."""
        folder = Path(os.environ.get("TESSARY_TEST_ARTIFACTS") or SCREENSHOTS)
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / "permission-prompt.png"
        where = self.desktop.geometry(prompt)

        def drawn():
            self.desktop.screenshot(path)
            return Image.read(path).crop(where.x, where.y, where.width, where.height).share_dark(limit=90) > 0.005
        wait_until(drawn, 10, "the prompt's text on screen")
        return path

    def answers_file(self) -> Path:
        return Path(self.desktop.env["XDG_STATE_HOME"]) / "tessary" / "permissions.json"

    def test_the_site_is_asked_once_and_the_answer_is_kept_for_the_next_run(self):
        site = self.start_site()
        page = site.url("/permissions.html?ask=camera&as=main")
        shell = self.start(page)
        prompt = shell.wait_for_window(PROMPT, WINDOW_TIMEOUT)
        shell.wait_for_log(log_line("info", ROOT, re.escape(
            f"permission for camera in main from {site.origin}: asking the user") + "$"), TIMEOUT)
        self.answer(shell, prompt, "Tab", "space")  # from "Don't Allow" on to Allow, and press it
        self.assertEqual("allowed", self.outcome(site, "main")["outcome"])
        kept = json.loads(self.answers_file().read_text())
        self.assertEqual({"version": 1, "origins": {site.origin: {"camera": "allow"}}}, kept)
        self.assertEqual(0, self.end(shell))

        # The next run answers from the file: no prompt.
        before = len([r for r in site.reports if r.get("page") == "main"])
        again = self.start(page)
        site.wait_for_reports(before + 1, timeout=TIMEOUT, where=lambda r: r.get("page") == "main")
        self.assertEqual("allowed", [r for r in site.reports if r.get("page") == "main"][-1]["outcome"])
        again.wait_for_log(log_line("info", ROOT, re.escape(
            f"permission for camera in main from {site.origin}: allowed (allowed before)") + "$"), TIMEOUT)
        self.assertEqual([], again.windows(PROMPT))
        self.assertEqual([], again.find_logs("asking the user"))
        self.assertEqual(0, self.end(again))

    def test_a_refusal_is_kept_too(self):
        site = self.start_site()
        page = site.url("/permissions.html?ask=camera&as=main")
        shell = self.start(page)
        self.answer(shell, shell.wait_for_window(PROMPT, WINDOW_TIMEOUT), "Escape")
        self.assertEqual("denied", self.outcome(site, "main")["outcome"])
        kept = json.loads(self.answers_file().read_text())
        self.assertEqual({site.origin: {"camera": "deny"}}, kept["origins"])
        self.assertEqual(0, self.end(shell))

    def test_return_answers_dont_allow_in_a_prompt_modal_to_the_window_that_asked(self):
        """The answer is kept for good, so a Return pressed in passing (typing in the page as the
        prompt comes up) must not give the camera away; and the prompt belongs to its window."""
        site = self.start_site()
        shell = self.start(site.url("/permissions.html?ask=camera&as=main"))
        main = shell.wait_for_window("^Tessary", WINDOW_TIMEOUT)
        prompt = shell.wait_for_window(PROMPT, WINDOW_TIMEOUT)
        transient = self.desktop.run(["xprop", "-id", str(prompt), "WM_TRANSIENT_FOR"], check=False).stdout
        found = re.search(r"window id # (0x[0-9a-f]+)", transient)
        self.assertTrue(found, transient)
        self.assertEqual(main, int(found.group(1), 16))
        self.assertIn("_NET_WM_STATE_MODAL", self.desktop.net_wm_state(prompt))
        self.prompt_shot(prompt)

        self.answer(shell, prompt, "Return")
        self.assertEqual("denied", self.outcome(site, "main")["outcome"])
        self.assertEqual({site.origin: {"camera": "deny"}}, json.loads(self.answers_file().read_text())["origins"])
        self.assertEqual(0, self.end(shell))

    def test_reset_site_permissions_forgets_the_answers_and_the_site_is_asked_again(self):
        site = self.start_site()
        shell = self.start(site.url("/permissions.html?ask=camera&as=main"))
        self.answer(shell, shell.wait_for_window(PROMPT, WINDOW_TIMEOUT), "Escape")
        self.assertEqual("denied", self.outcome(site, "main")["outcome"])
        self.assertEqual({site.origin: {"camera": "deny"}}, json.loads(self.answers_file().read_text())["origins"])

        # The menu item, as a click on it activates it.
        activate(self.desktop.run, PROBE_ID, PROBE_PATH, "reset-permissions")
        shell.wait_for_log(log_line("info", ROOT, re.escape("site permissions reset") + "$"), TIMEOUT)
        self.assertEqual({}, json.loads(self.answers_file().read_text())["origins"])

        # The same page asks again and gets a prompt, not the kept refusal.
        start = len(shell.lines)
        shell.send("eval location.reload()")
        shell.wait_for_log(log_line("info", ROOT, re.escape(
            f"permission for camera in main from {site.origin}: asking the user") + "$"), TIMEOUT, start=start)
        shell.wait_for_window(PROMPT, WINDOW_TIMEOUT)
        self.assertEqual(0, self.end(shell))

    def test_a_frame_of_another_origin_is_refused_without_a_prompt(self):
        site = self.start_site()
        other = self.start_site()
        frame = other.url("/permissions.html?" + urllib.parse.urlencode(
            {"ask": "camera", "as": "frame", "report": site.origin}))
        shell = self.start(site.url("/permissions.html?" + urllib.parse.urlencode({"as": "main", "frame": frame})))
        self.assertEqual("denied", self.outcome(site, "frame")["outcome"])
        shell.wait_for_window("^Tessary", WINDOW_TIMEOUT)
        self.assertEqual([], shell.windows(PROMPT))
        self.assertEqual([], shell.find_logs("asking the user"))
        self.assertFalse(self.answers_file().exists())
        self.assertEqual(0, self.end(shell))
