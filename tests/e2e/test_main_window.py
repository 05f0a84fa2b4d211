"""End-to-end tests of start-up and the main window, on the real `tessary` binary in a private
desktop session (Xvfb, openbox, a private session bus and HOME).

Unless a test needs the site, TESSARY_DESKTOP_URL points at a 127.0.0.1 port nothing listens
on, so the main window stays on the built-in connect page.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_main_window
"""

import json
import os
import pwd
import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.support.desktop import APP_ID, log_line, wait_until  # noqa: E402
from tests.support.e2e import (WINDOW_TIMEOUT, DesktopTestCase, connect_warning,  # noqa: E402
                               page_loaded)

DEFAULT_SIZE = (1360, 860)
MINIMUM_SIZE = (900, 600)


def origin_of(url: str) -> str:
    return re.match(r"^[a-z]+://[^/?#]+", url).group(0)


def snapshot(paths):
    """What exists under each path (names, sizes, modification times), to prove the shell
    left a directory alone."""
    result = {}
    for root in paths:
        root = Path(root)
        if not root.exists():
            result[str(root)] = None
            continue
        entries = []
        for path in sorted([root, *root.rglob("*")]):
            try:
                stat = path.lstat()
            except OSError:
                continue
            entries.append((str(path), stat.st_size, stat.st_mtime_ns))
        result[str(root)] = entries
    return result


class StartUpTest(DesktopTestCase):
    def test_main_window_opens_on_the_connect_page(self):
        url = self.unreachable_url()
        shell = self.launch(url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)

        wait_until(lambda: self.desktop.geometry(window).size == DEFAULT_SIZE, 10,
                   f"the main window's inner size to be {DEFAULT_SIZE}",
                   lambda: f"geometry: {self.desktop.geometry(window)}")
        hints = self.desktop.size_hints(window)
        # The minimum holds for the page: the window's own adds the menu bar above it.
        minimum = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
        self.assertIsNotNone(minimum, hints)
        self.assertEqual(MINIMUM_SIZE[0], int(minimum.group(1)), hints)
        self.assertTrue(MINIMUM_SIZE[1] < int(minimum.group(2)) <= MINIMUM_SIZE[1] + 60, hints)

        # The site is down, so the connect loop reports the failed probe with the origin
        # (port included) and the client's own error text, not an HTTP status.
        warning = shell.wait_for_log(connect_warning(origin_of(url)), timeout=15)
        self.assertNotRegex(warning.group(1), r"^answered ")
        self.assertTrue(warning.group(1).strip(), "the reason text is empty")

        # The connect page is a built-in page: loading it logs no page-loaded line; the quick
        # chat panel exists hidden, so the main window is the only window on screen.
        self.assertEqual(shell.find_logs(r"page loaded: "), [])
        self.assertEqual(shell.viewable_windows(title=None), [window],
                         shell.describe_windows())
        self.assertTrue(shell.running())

    def test_single_instance_name_on_the_session_bus(self):
        shell = self.launch(self.unreachable_url())
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        owned = wait_until(lambda: "boolean true" in self.desktop.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             f"string:{APP_ID}"], check=False).stdout, 10, f"{APP_ID} on the session bus")
        self.assertTrue(owned)

    def test_logs_and_state_stay_in_the_private_directories(self):
        real_home = Path(pwd.getpwuid(os.getuid()).pw_dir)
        homes = {real_home, Path(os.environ.get("HOME", real_home))}
        watched = [home / sub for home in homes
                   for sub in (".local/state/tessary", ".config/tessary", ".cache/tessary",
                               ".local/share/tessary", f".local/share/{APP_ID}",
                               f".cache/{APP_ID}", f".config/{APP_ID}")]
        before = snapshot(watched)

        url = self.unreachable_url()
        shell = self.launch(url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        shell.wait_for_log(connect_warning(origin_of(url)), timeout=15)

        # The process really runs with the private session's directories.
        environ = dict(item.split("=", 1) for item in
                       Path(f"/proc/{shell.pid}/environ").read_text().split("\0") if "=" in item)
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                     "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            with self.subTest(variable=name):
                self.assertTrue(Path(environ[name]).is_relative_to(self.desktop.root),
                                f"{name}={environ[name]}")

        # The log file is written in the private state directory, in the same format.
        def log_file_with_warning():
            for path in shell.log_dir.glob("*") if shell.log_dir.is_dir() else ():
                text = path.read_text(errors="replace")
                if any(re.search(connect_warning(origin_of(url)), line)
                       for line in text.splitlines()):
                    return path
            return None
        wait_until(log_file_with_warning, 10,
                   f"a log file under {shell.log_dir} with the connect warning",
                   lambda: f"files: {list(shell.log_dir.rglob('*'))}")

        # Moving the window makes the window-state store write its file, also privately.
        self.desktop.move_resize(window, 120, 90, 1000, 700)
        wait_until(lambda: (shell.saved_state() or {}).get("main"), 15,
                   f"the state of 'main' in {shell.state_file}")
        self.assertEqual(self.end(shell), 0)
        self.assertEqual(snapshot(watched), before, "the shell touched the real user's files")


class HiddenLaunchTest(DesktopTestCase):
    """"--hidden" (anywhere among the arguments) creates the main window without showing it; near
    misses ("--hiddenx", "--HIDDEN", "--hid") are unknown options, refused before anything starts
    (tests/e2e/test_command_line.py). A hidden window's absence only means something once the
    shell has demonstrably got far, so these runs use a live site and wait for its chat page to
    load in the (hidden) main window before looking at the screen."""

    VISIBLE_STATE = {"main": {"x": 100, "y": 80, "width": 1200, "height": 800,
                              "maximized": False, "fullscreen": False, "visible": True}}

    SAVED_HIDDEN_STATE = {"main": dict(VISIBLE_STATE["main"], visible=False)}

    CASES = [
        # arguments, saved window state, expect the window on screen
        (["--hidden"], None, False),
        # A normal launch shows the window even when it was saved hidden (closed, then quit):
        # a launch that shows nothing looks like a crash.
        ([], SAVED_HIDDEN_STATE, True),
        (["extra", "--hidden"], None, False),
        (["--hidden"], VISIBLE_STATE, False),
        (["extra"], None, True),
    ]

    def test_hidden_argument(self):
        site = self.start_site()
        for args, state, expect_visible in self.CASES:
            with self.subTest(args=args, saved_state=state is not None):
                state_file = self.desktop.state_home / "tessary" / "window-state.json"
                if state_file.exists():
                    state_file.unlink()
                if state is not None:
                    state_file.parent.mkdir(parents=True, exist_ok=True)
                    state_file.write_text(json.dumps(state))
                site.configure(reset=True)

                shell = self.launch(site.url("/chat"), args)
                try:
                    site.wait_for_reports(1, timeout=WINDOW_TIMEOUT,
                                          where=lambda r: r.get("page") == "chat")
                    shell.wait_for_log(page_loaded(site.url("/chat")), timeout=10)
                    if expect_visible:
                        shell.wait_for_window(timeout=WINDOW_TIMEOUT)
                    else:
                        self.assertEqual(shell.viewable_windows(title=None), [],
                                         shell.describe_windows())
                        # The hidden window exists all the same: a second launch shows it.
                        second = self.launch(site.url("/chat"))
                        self.assertEqual(second.wait_exit(timeout=20), 0)
                        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
                        self.assertEqual(shell.viewable_windows(title=None), [window])
                    self.assertEqual(self.end(shell), 0)
                finally:
                    shell.terminate()  # the next case needs the single instance gone


class CloseAndSecondLaunchTest(DesktopTestCase):
    def test_close_hides_and_a_second_launch_shows_the_same_window(self):
        shell = self.launch(self.unreachable_url())
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)

        for args in ([], ["--hidden"], ["something-else"]):
            with self.subTest(second_launch_args=args):
                self.desktop.close_window(window)
                # Hidden, not destroyed: the same X window still exists, unmapped.
                shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
                self.assertTrue(shell.running(), "closing the main window ended the process")

                second = self.launch(shell.env["TESSARY_DESKTOP_URL"], args)
                self.assertEqual(second.wait_exit(timeout=20), 0, second.output_tail())

                shell.wait_for_map_state(window, "IsViewable", timeout=10)
                self.assertEqual(shell.windows(visible_only=True), [window])
                wait_until(lambda: self.desktop.active_window() == window, 10,
                           "the shown main window to have the focus",
                           lambda: f"active window: {self.desktop.active_window()}")
                self.assertEqual(self.desktop.geometry(window).size, DEFAULT_SIZE)

        self.assertEqual(self.end(shell), 0, "SIGTERM should end the shell cleanly")

    def test_a_window_shown_again_comes_back_where_it_was_hidden(self):
        """Moved and resized by the window manager, closed, then shown again by a second launch
        and by an app link: the same place and size each time, not wherever the window manager
        puts a new window."""
        shell = self.launch(self.unreachable_url())
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        for case, (x, y, width, height), args in (
                ("second launch", (279, 97, 1000, 700), []),
                ("app link", (431, 183, 1100, 640), ["tessary://chat"])):
            with self.subTest(shown_by=case):
                self.desktop.move_resize(window, x, y, width, height)
                wait_until(lambda: self.desktop.geometry(window).size == (width, height), 10,
                           "the window manager to resize the window",
                           lambda: f"geometry: {self.desktop.geometry(window)}")
                placed = self.desktop.geometry(window)
                self.desktop.close_window(window)
                shell.wait_for_map_state(window, "IsUnMapped", timeout=10)

                second = self.launch(shell.env["TESSARY_DESKTOP_URL"], args)
                self.assertEqual(second.wait_exit(timeout=20), 0, second.output_tail())
                shell.wait_for_map_state(window, "IsViewable", timeout=10)
                wait_until(lambda: self.desktop.geometry(window) == placed, 10,
                           f"the shown window at {placed}",
                           lambda: f"geometry: {self.desktop.geometry(window)}")
        self.assertEqual(self.end(shell), 0)


class WindowStateTest(DesktopTestCase):
    def saved_main(self, shell):
        return (shell.saved_state() or {}).get("main") or {}

    def test_geometry_survives_a_restart(self):
        url = self.unreachable_url()
        shell = self.launch(url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.desktop.move_resize(window, 160, 120, 1100, 700)
        wait_until(lambda: self.desktop.geometry(window).size == (1100, 700), 10,
                   "the window manager to resize the window")
        moved = self.desktop.geometry(window)
        wait_until(lambda: (self.saved_main(shell).get("width"),
                            self.saved_main(shell).get("height")) == (1100, 700), 15,
                   "the window-state file to hold the new size",
                   lambda: f"{shell.state_file}: {shell.saved_state()}")
        self.assertEqual(self.end(shell), 0)

        saved = self.saved_main(shell)
        for key, kind in (("x", int), ("y", int), ("width", int), ("height", int),
                          ("maximized", bool), ("fullscreen", bool), ("visible", bool)):
            with self.subTest(key=key):
                self.assertIsInstance(saved.get(key), kind, saved)
        self.assertEqual((saved["maximized"], saved["fullscreen"], saved["visible"]),
                         (False, False, True))

        again = self.launch(url)
        window = again.wait_for_window(timeout=WINDOW_TIMEOUT)
        wait_until(lambda: self.desktop.geometry(window) == moved, 10,
                   f"the restored window at {moved}",
                   lambda: f"geometry: {self.desktop.geometry(window)}")

    def test_maximized_survives_a_restart(self):
        url = self.unreachable_url()
        shell = self.launch(url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.desktop.run(["wmctrl", "-i", "-r", hex(window), "-b",
                          "add,maximized_vert,maximized_horz"])
        wait_until(lambda: self.saved_main(shell).get("maximized") is True, 15,
                   "the window-state file to record the maximized window",
                   lambda: f"{shell.state_file}: {shell.saved_state()}")
        self.assertEqual(self.end(shell), 0)

        again = self.launch(url)
        window = again.wait_for_window(timeout=WINDOW_TIMEOUT)
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in self.desktop.net_wm_state(window)
                   and "_NET_WM_STATE_MAXIMIZED_VERT" in self.desktop.net_wm_state(window), 10,
                   "the restored window to be maximized",
                   lambda: self.desktop.net_wm_state(window))

    BROKEN_STATES = [
        ("not JSON", "{not json"),
        ("empty file", ""),
        ("JSON array", "[1, 2]"),
        ("main is a number", '{"main": 5}'),
        ("wrong types", json.dumps({"main": {
            "x": [], "y": {}, "width": "wide", "height": None,
            "maximized": "no", "fullscreen": 1, "visible": "yes"}})),
    ]

    def test_a_broken_state_file_is_ignored(self):
        url = self.unreachable_url()
        state_file = self.desktop.state_home / "tessary" / "window-state.json"
        for name, content in self.BROKEN_STATES:
            with self.subTest(state=name):
                state_file.parent.mkdir(parents=True, exist_ok=True)
                state_file.write_text(content)
                shell = self.launch(url)
                try:
                    window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
                    wait_until(lambda: self.desktop.geometry(window).size == DEFAULT_SIZE, 10,
                               f"the default size {DEFAULT_SIZE}",
                               lambda: f"geometry: {self.desktop.geometry(window)}")
                    self.assertTrue(shell.running())
                finally:
                    shell.terminate()  # the next case needs the single instance gone

    def test_a_hidden_maximized_window_comes_back_maximized(self):
        url = self.unreachable_url()
        shell = self.launch(url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        self.desktop.run(["wmctrl", "-i", "-r", hex(window), "-b", "add,maximized_vert,maximized_horz"])
        wait_until(lambda: self.saved_main(shell).get("maximized") is True, 15,
                   "the window-state file to record the maximized window",
                   lambda: f"{shell.state_file}: {shell.saved_state()}")
        normal = {k: self.saved_main(shell)[k] for k in ("x", "y", "width", "height")}
        self.desktop.close_window(window)
        shell.wait_for_map_state(window, "IsUnMapped", timeout=10)
        wait_until(lambda: self.saved_main(shell).get("visible") is False, 15,
                   "the window-state file to record the hidden window",
                   lambda: f"{shell.state_file}: {shell.saved_state()}")
        self.assertEqual(self.end(shell), 0)
        saved = self.saved_main(shell)
        self.assertEqual((saved["maximized"], saved["visible"]), (True, False), saved)
        self.assertEqual({k: saved[k] for k in normal}, normal, "the normal geometry changed while hidden")

        again = self.launch(url)
        window = again.wait_for_window(timeout=WINDOW_TIMEOUT)
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in self.desktop.net_wm_state(window)
                   and "_NET_WM_STATE_MAXIMIZED_VERT" in self.desktop.net_wm_state(window), 10,
                   "the restored window to be maximized",
                   lambda: self.desktop.net_wm_state(window))


class BadStatePathTest(DesktopTestCase):
    """Whatever sits at the window-state path, start-up goes on: one warning, a window as fast
    as without a file, and a good file in its place at the next save."""

    WARNING = log_line("warning", "tessary_desktop_lib", re.escape("ignoring the window state in "))

    def time_to_window(self, url):
        started = time.monotonic()
        shell = self.launch(url)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        return shell, window, time.monotonic() - started

    def test_a_bad_state_path_neither_stops_nor_stalls_start_up(self):
        url = self.unreachable_url()
        state_file = self.desktop.state_home / "tessary" / "window-state.json"
        state_file.parent.mkdir(parents=True, exist_ok=True)
        good = {"main": {"x": 200, "y": 150, "width": 1000, "height": 700,
                         "maximized": False, "fullscreen": False, "visible": True}}
        # Valid JSON, 60 MB of it: the window of an earlier run and a flood of others.
        filler = {f"w{i}": good["main"] for i in range(60 * 1024 * 1024 // 110)}
        huge = json.dumps(dict(good, **filler))
        link_target = self.desktop.root / "elsewhere.json"
        link_target.write_text(json.dumps(good))

        def directory():
            state_file.mkdir()

        def fifo():
            os.mkfifo(state_file)

        def big_file():
            state_file.write_text(huge)

        def symlink():
            state_file.symlink_to(link_target)

        shell, _, baseline = self.time_to_window(url)
        self.assertEqual(self.end(shell), 0)
        cases = [("directory", directory), ("FIFO", fifo), ("60 MB file", big_file), ("symlink", symlink)]
        for name, make in cases:
            with self.subTest(state=name):
                if state_file.is_symlink() or state_file.is_file() or state_file.is_fifo():
                    state_file.unlink()
                elif state_file.is_dir():
                    state_file.rmdir()
                make()
                shell, window, took = self.time_to_window(url)
                try:
                    print(f"\nstart-up with a {name} at the state path: {took:.2f} s "
                          f"(no file: {baseline:.2f} s)", file=sys.stderr)
                    shell.wait_for_log(self.WARNING, timeout=10)
                    # Nothing of it was restored.
                    wait_until(lambda: self.desktop.geometry(window).size == DEFAULT_SIZE, 10,
                               f"the default size {DEFAULT_SIZE}",
                               lambda: f"geometry: {self.desktop.geometry(window)}")
                    self.desktop.move_resize(window, 130, 110, 1050, 720)
                    wait_until(lambda: not state_file.is_symlink() and state_file.is_file()
                               and (shell.saved_state() or {}).get("main", {}).get("width") == 1050, 15,
                               "a good window-state file in its place",
                               lambda: f"{state_file}: {shell.saved_state()}")
                    # Only the windows that exist, compactly.
                    self.assertEqual(list(shell.saved_state()), ["main"])
                    self.assertLess(state_file.stat().st_size, 200)
                    self.assertEqual(len(shell.find_logs(self.WARNING)), 1, shell.output_tail())
                    self.assertEqual(shell.find_logs("could not save window state"), [])
                    self.assertEqual(json.loads(link_target.read_text()), good, "the link's target was written")
                    # Start-up in the normal time (a FIFO used to hang it, the big file to add 7 s).
                    self.assertLess(took, baseline + 3.0)
                finally:
                    shell.terminate()  # the next case needs the single instance gone


if __name__ == "__main__":
    unittest.main()
