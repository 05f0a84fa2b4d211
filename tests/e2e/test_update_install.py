"""The real updater service against an HTTPS release server on 127.0.0.1, without the shell:
install_probe runs one update attempt over a copy of an installed executable. It trusts the
test's certificate authority through SSL_CERT_FILE / CURL_CA_BUNDLE, as a user behind a private authority would.

Every failure leaves the installed file byte-identical; a SIGKILL at each step of the install
(injected by strace at the system call that starts the step) leaves one whole, startable
executable; an installation this user cannot write is refused before anything is touched."""

from __future__ import annotations

import os
import shutil
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

from tests.support.release_server import ReleaseServer, make_key, sign

PROJECT = Path(__file__).resolve().parents[2]
OLD = b"#!/bin/sh\necho old \"$@\"\n"
NEW = b"#!/bin/sh\necho new \"$@\"\n" + b"#" * 200000 + b"\n"


def probe() -> Path:
    return Path(os.environ.get("TESSARY_INSTALL_PROBE", PROJECT / "build/tests/install_probe"))


def our_key() -> Path:
    return Path(os.environ.get("TESSARY_TEST_UPDATE_KEY", PROJECT / "build/tests/update-keys/test.key"))


class UpdateInstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = Path(tempfile.mkdtemp(prefix="tessary-update-"))
        os.chmod(cls.root, 0o755)
        cls.server = ReleaseServer(int(os.environ.get("TESSARY_TEST_UPDATE_PORT", "48443")), cls.root / "tls")
        cls.server.start()
        cls.other_key = make_key(cls.root / "other-key")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.app = Path(tempfile.mkdtemp(dir=self.root)) / "tessary"
        os.chmod(self.app.parent, 0o755)
        self.app.write_bytes(OLD)
        self.app.chmod(0o755)
        self.server.document_mode = "whole"

    def publish(self, version="0.2.0", content=NEW, signed_for=None, key=None, mode="whole",
                legacy=False, tamper=False, url=None):
        name = f"pkg-{len(self.server.packages)}"
        path = self.root / name
        path.write_bytes(content)
        signature = sign(path, key or our_key(), f"version:{signed_for or version} file:tessary", legacy)
        body = content + b"!" if tamper else content
        self.server.packages[name] = (body, mode)
        self.server.announce(version, url or f"{self.server.origin}/pkg/{name}", signature)

    def install(self, *wrapper, user=None) -> subprocess.CompletedProcess:
        # The curl tool's variables; CURL_CA_BUNDLE wins when both are set.
        env = {**os.environ, "SSL_CERT_FILE": str(self.server.ca), "CURL_CA_BUNDLE": str(self.server.ca)}
        return subprocess.run([*wrapper, str(probe()), str(self.app)], env=env, capture_output=True,
                              text=True, timeout=120, user=user)

    def leftovers(self) -> list[str]:
        return sorted(p.name for p in self.app.parent.iterdir() if p.name != "tessary")

    def test_a_newer_signed_release_is_installed_in_place(self):
        for legacy in (False, True):
            with self.subTest(legacy=legacy):
                self.setUp()
                self.publish(legacy=legacy)
                result = self.install()
                self.assertEqual(result.stdout.strip(), "installed 0.2.0", result.stderr)
                self.assertEqual(self.app.read_bytes(), NEW)
                self.assertTrue(os.access(self.app, os.X_OK))
                self.assertEqual(self.leftovers(), [])
                self.assertEqual(subprocess.run([str(self.app), "x"], capture_output=True).stdout, b"new x\n")

    def test_nothing_newer_is_no_update(self):
        for version in ("0.1.0", "0.1.0-rc.1", "0.0.9"):
            with self.subTest(version=version):
                self.publish(version=version)
                self.assertEqual(self.install().stdout.strip(), "none")
                self.assertEqual(self.app.read_bytes(), OLD)

    def test_every_failure_leaves_the_installed_file_untouched(self):
        cases = {
            "bad signature": dict(tamper=True),
            "a key that is not ours": dict(key=self.other_key),
            "signed for another version": dict(signed_for="0.3.0"),
            "an older release announced as newer": dict(content=OLD + b"# 0.0.9\n", signed_for="0.0.9"),
            "truncated download": dict(mode="truncate"),
            "oversized download": dict(mode="endless"),
            "http package URL": dict(url=f"http://127.0.0.1:{self.server.port}/pkg/none"),
            "package missing": dict(url=f"{self.server.origin}/pkg/none"),
        }
        expected = {
            "bad signature": "signature does not verify",
            "a key that is not ours": "signed with another key",
            "signed for another version": "signed for version 0.3.0, not for the announced 0.2.0",
            "an older release announced as newer": "signed for version 0.0.9, not for the announced 0.2.0",
            "truncated download": "",
            "oversized download": "larger than the limit",
            "http package URL": "is not https",
            "package missing": "answered 404",
        }
        for name, publish in cases.items():
            with self.subTest(name):
                self.publish(**publish)
                result = self.install()
                self.assertTrue(result.stdout.startswith("error: "), result.stdout + result.stderr)
                self.assertIn(expected[name], result.stdout)
                self.assertEqual(self.app.read_bytes(), OLD)
                self.assertEqual(self.leftovers(), [])
        for name, document in {"500": 500, "malformed document": b"{\"version\": ",
                               "not a semantic version": b'{"version": "2", "platforms": {}}'}.items():
            with self.subTest(name):
                self.server.document = document
                result = self.install()
                self.assertTrue(result.stdout.startswith("error: "), result.stdout)
                self.assertEqual(self.app.read_bytes(), OLD)

    def test_a_redirect_to_http_is_refused(self):
        self.publish()
        # The document moves to http: only https redirects are followed.
        self.server.redirect = f"http://127.0.0.1:{self.server.port}/desktop/latest.json"
        try:
            result = self.install()
        finally:
            self.server.redirect = None
        self.assertTrue(result.stdout.startswith("error: "), result.stdout)
        self.assertEqual(self.app.read_bytes(), OLD)

    def test_an_install_this_user_cannot_write_is_refused_and_untouched(self):
        if os.getuid() != 0:
            self.skipTest("needs root to run the probe as another user")
        self.publish()
        before = sorted(os.listdir(self.app.parent))
        result = self.install(user="nobody")
        self.assertIn("is not writable by this user", result.stdout)
        self.assertEqual(self.app.read_bytes(), OLD)
        self.assertEqual(sorted(os.listdir(self.app.parent)), before)
        self.assertEqual(self.server.requests[-1], "/desktop/latest.json")  # no download either

    def test_a_kill_at_each_install_step_leaves_a_whole_startable_executable(self):
        # Each step begins with one system call; strace kills the probe on entering it.
        # Until the rename the old file is in place; from the rename on, the new one.
        steps = {
            "mid-download": ("write:when=12", OLD),
            "before flushing the package": ("fsync:when=1", OLD),
            "before the rename": ("rename:when=1", OLD),
            "before flushing the directory": ("fsync:when=2", NEW),
        }
        for step, (injection, expected) in steps.items():
            with self.subTest(step):
                self.setUp()
                self.publish()
                syscall, when = injection.split(":")
                result = self.install("strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscall}",
                                      "-e", f"inject={syscall}:signal=SIGKILL:{when}")
                self.assertNotIn("installed", result.stdout, f"{step}: the kill did not land")
                self.assertEqual(self.app.read_bytes(), expected, step)
                started = subprocess.run([str(self.app), "again"], capture_output=True)
                self.assertEqual(started.returncode, 0, step)
                self.assertEqual(started.stdout, b"old again\n" if expected == OLD else b"new again\n")
                # The next attempt cleans up after the killed one and installs.
                self.assertEqual(self.install().stdout.strip(), "installed 0.2.0")
                self.assertEqual(self.app.read_bytes(), NEW)
                self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
