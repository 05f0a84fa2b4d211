"""The log-privacy rule's own check: each kind of leak is caught, and what the shell logs by design
passes."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.support.log_privacy import leaks, log_file_lines  # noqa: E402

STAMP = "2026-12-16 04:45:56.545"


def line(message: str, level: str = "info", target: str = "tessary_desktop_lib") -> str:
    return f"{STAMP} [{level}] [{target}] {message}"


class LogPrivacy(unittest.TestCase):
    def test_leaks_are_caught(self):
        cases = {
            "query": line("page loaded: http://127.0.0.1/chat?token=1"),
            "fragment": line("link -> https://tessary.app/chat#secret"),
            "credentials": line("window.open -> system browser: https://user:pw@example.com/"),
            "port": line("window.open -> in-app popup: http://127.0.0.1:4000/login", target="tessary_desktop_lib::popups"),
            "bad port": line("could not open http://host:99999999/x: refused"),
        }
        for kind, text in cases.items():
            with self.subTest(kind=kind):
                found = leaks([text])
                self.assertEqual(1, len(found), found)
                self.assertTrue(found[0].startswith(kind.split()[-1]), found)

    def test_secrets_are_caught_in_any_output_line(self):
        self.assertEqual(1, len(leaks(["** (tessary:1): WARNING **: See you at 5"], ["See you at 5"])))
        self.assertEqual([], leaks(["nothing here"], ["See you at 5", ""]))

    def test_what_the_shell_logs_by_design_passes(self):
        lines = [
            line("http://127.0.0.1:40691 unreachable: answered 503", "warning", "tessary_desktop_lib::connect"),
            line("page loaded: http://127.0.0.1/chat"),
            line("page loaded: tessary-shell://app/connect.html"),
            line('diagnostics (menu): {"href":"http://127.0.0.1/chat","errors":[]}', target="tessary_desktop_lib::diagnostics"),
            line("link -> /chat/thread/42", target="tessary_desktop_lib::links"),
            line("window.open -> system browser: mailto://help@example.com", target="tessary_desktop_lib::popups"),
            # Output that is not a log line of the shell is not read for URLs.
            "GLib-GIO-WARNING: http://example.com:8080/?q=1",
        ]
        self.assertEqual([], leaks(lines))

    def test_log_files_are_read(self):
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "tessary.log").write_text(line("page loaded: http://127.0.0.1/chat?x=1") + "\n")
            self.assertEqual(1, len(leaks(log_file_lines(Path(folder)))))
            self.assertEqual([], log_file_lines(Path(folder) / "missing"))


if __name__ == "__main__":
    unittest.main()
