"""Where and how the real `tessary` keeps its state: files written beside their target and
renamed over it, never through a link someone planted in the state folder; and, without HOME and
the XDG variables, the account's home from the password database rather than a folder in /tmp.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_state_files
"""

import json
import os
import pwd
import re
import shutil
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.support.desktop import log_line, wait_until  # noqa: E402
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, connect_warning  # noqa: E402

ROOT = "tessary_desktop_lib"
PROMPT = "^Permission Request$"
TIMEOUT = 30.0
# The names a writer of each state file could be expected to use for its temporary.
PLANTED = [f"{name}{suffix}" for name in ("window-state.json", "permissions.json")
           for suffix in (".new", ".tmp", "~")]
XDG_VARIABLES = ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                 "XDG_RUNTIME_DIR", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS")


class PlantedLinks(DesktopTestCase):
    def test_links_planted_in_the_state_folder_are_not_written_through(self):
        victim = self.desktop.root / "someone-elses-file"
        victim_bytes = b"not the shell's to write\n"
        victim.write_bytes(victim_bytes)
        state = self.desktop.state_home / "tessary"
        state.mkdir(parents=True)
        for name in PLANTED:
            (state / name).symlink_to(victim)

        site = self.start_site()
        shell = self.launch(site.url("/permissions.html?ask=geolocation&as=main"))
        # The permission answers: the prompt, answered with its default (Don't Allow), is kept in
        # permissions.json.
        prompt = shell.wait_for_window(PROMPT, WINDOW_TIMEOUT)
        self.desktop.activate(prompt)
        wait_until(lambda: self.desktop.active_window() == prompt, 10, "the prompt to take focus")
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "Return"])
        # The store writes the file before it logs the answer.
        shell.wait_for_log(log_line("info", ROOT, re.escape(
            f"permission for location from {site.origin}: denied by the user")), TIMEOUT)
        self.assertEqual(victim_bytes, victim.read_bytes(), "the answers were written through a link")
        answers = state / "permissions.json"
        self.assertFalse(answers.is_symlink())
        self.assertEqual({site.origin: {"geolocation": "deny"}},
                         json.loads(answers.read_text())["origins"])
        # The window state: a maximized window is saved in window-state.json.
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.desktop.run(["wmctrl", "-i", "-r", hex(window), "-b", "add,maximized_vert,maximized_horz"])
        wait_until(lambda: ((shell.saved_state() or {}).get("main") or {}).get("maximized") is True,
                   TIMEOUT, "the window state to be saved",
                   lambda: shell.output_tail(10))

        self.assertEqual(victim_bytes, victim.read_bytes())
        for name in PLANTED:
            with self.subTest(planted=name):
                self.assertTrue((state / name).is_symlink())
                self.assertEqual(victim, (state / name).readlink())
        self.assertFalse(shell.state_file.is_symlink())
        self.assertEqual([], shell.find_logs("could not save"))
        # Nothing but the planted links, the two files and the logs: no temporary left behind.
        self.assertEqual(sorted(PLANTED + ["logs", "permissions.json", "window-state.json"]),
                         sorted(p.name for p in state.iterdir()))
        self.assertEqual(0, self.end(shell))


class WithoutHome(DesktopTestCase):
    """The shell started with HOME and every XDG variable unset. It then keeps its state in the
    account's real home (from the password database); what this test made there is removed
    again, and only that."""

    def test_the_password_databases_home_is_used_never_tmp(self):
        home = Path(pwd.getpwuid(os.getuid()).pw_dir)
        made = [home / ".local" / "state" / "tessary", home / ".local" / "share" / "tessary",
                home / ".cache" / "tessary", Path("/tmp/.local")]
        missing_before = [path for path in made if not path.exists()]
        # Walks up so that a parent the shell created goes too (".local" itself, for one).
        for path in list(missing_before):
            parent = path.parent
            while parent != home and parent != Path("/tmp") and not parent.exists():
                missing_before.append(parent)
                parent = parent.parent
        self.addCleanup(lambda: [shutil.rmtree(p, ignore_errors=True)
                                 for p in sorted(missing_before, key=lambda p: len(p.parts), reverse=True)])
        tmp_local_before = sorted(Path("/tmp/.local").rglob("*")) if Path("/tmp/.local").exists() else None

        log_file = home / ".local" / "state" / "tessary" / "logs" / "tessary.log"
        offset = log_file.stat().st_size if log_file.exists() else 0
        url = self.unreachable_url()
        shell = self.launch(url, HOME=None, **{name: None for name in XDG_VARIABLES})
        self.assertNotIn("HOME", shell.env)
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(connect_warning(url[:-len("/chat")]), TIMEOUT)
        self.assertEqual(home / ".local" / "state" / "tessary" / "logs", shell.log_dir)
        # The file sink has the line by the time standard error shows it.
        if tmp_local_before is None:
            self.assertFalse(Path("/tmp/.local").exists(), "the shell wrote under /tmp/.local")
        else:
            self.assertEqual(tmp_local_before, sorted(Path("/tmp/.local").rglob("*")))

        # The log reaches the file in the account's home.
        def logged():
            if not log_file.exists():
                return False
            with log_file.open("rb") as f:
                f.seek(offset)
                return "unreachable" in f.read().decode("utf-8", "replace")
        wait_until(logged, TIMEOUT, f"the connect warning in {log_file}", lambda: shell.output_tail(10))
        self.assertEqual([], shell.find_logs("log file unavailable"))
        self.assertEqual(0, self.end(shell))


if __name__ == "__main__":
    unittest.main()
