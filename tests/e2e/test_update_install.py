"""The real updater service against an HTTPS release server on 127.0.0.1, without the shell:
install_probe runs one update attempt over a copy of an installed executable. It trusts the
test's certificate authority through SSL_CERT_FILE / CURL_CA_BUNDLE, as a user behind a private authority would.

Packages are real executables of this machine (tests/update/update_stub.cpp with a trailer that
sets the version they report). Every failure leaves the installed file byte-identical; the
release's archive and Debian package, each with its own valid signature, are refused as the
update package, as is a package signed for another target and a staged file that is not an
executable of this machine reporting the announced version; a SIGKILL at each step of the install
(injected by strace at the system call that starts the step) leaves one whole, startable
executable; an installation this user cannot write, or one the package manager owns, is refused
before anything is downloaded."""

from __future__ import annotations

import os
import shutil
import io
import subprocess
import tarfile
import tempfile
import time
import unittest
from pathlib import Path

from tests.support.release_server import (ReleaseServer, make_key, package_name, sign, stub_package,
                                          this_target)

PROJECT = Path(__file__).resolve().parents[2]
OLD = b"#!/bin/sh\necho old \"$@\"\n"
# Large enough that the download takes many writes (the kill test counts them).
NEW = stub_package("0.2.0", padding=200000)


def release_archive(executable: bytes, version: str = "0.2.0") -> bytes:
    """What scripts/release makes as the relocatable archive: the tree under one folder."""
    top = package_name(version)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        info = tarfile.TarInfo(f"{top}/bin/tessary")
        info.size, info.mode = len(executable), 0o755
        archive.addfile(info, io.BytesIO(executable))
    return buffer.getvalue()


def release_deb(executable: bytes, folder: Path, version: str = "0.2.0") -> tuple[bytes, str]:
    """A Debian package of the executable, as dpkg-deb builds it, and its release file name."""
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    tree = folder / "deb-tree"
    (tree / "DEBIAN").mkdir(parents=True, exist_ok=True)
    (tree / "usr/bin").mkdir(parents=True, exist_ok=True)
    (tree / "usr/bin/tessary").write_bytes(executable)
    (tree / "usr/bin/tessary").chmod(0o755)
    (tree / "DEBIAN/control").write_text(
        f"Package: tessary\nVersion: {version}\nArchitecture: {arch}\nMaintainer: T <t@example.com>\n"
        "Description: test\n")
    out = folder / "tessary.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", str(tree), str(out)],
                   check=True, capture_output=True)
    return out.read_bytes(), f"tessary_{version}_{arch}.deb"


def other_machine(executable: bytes) -> bytes:
    """The same executable with another machine in its ELF header."""
    machine = 183 if this_target() == "linux-x86_64" else 62  # EM_AARCH64 / EM_X86_64
    return executable[:18] + machine.to_bytes(2, "little") + executable[20:]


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
                legacy=False, tamper=False, url=None, file=None):
        """Serves `content` as the update package, signed (by default) as scripts/release signs
        the update package: "version:<version> file:tessary-<version>-<target>"."""
        name = f"pkg-{len(self.server.packages)}"
        path = self.root / name
        path.write_bytes(content)
        signed_for = signed_for or version
        comment = f"version:{signed_for} file:{file or package_name(signed_for)}"
        signature = sign(path, key or our_key(), comment, legacy)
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
        archive = release_archive(NEW)
        deb, deb_name = release_deb(NEW, Path(tempfile.mkdtemp(dir=self.root)))
        other_target = "linux-aarch64" if this_target() == "linux-x86_64" else "linux-x86_64"
        script = b"#!/bin/sh\necho 'Tessary 0.2.0'\n"
        cases = {
            # The release's other files, each with its own valid signature from the release.
            "the release's archive": dict(content=archive, file=package_name("0.2.0") + ".tar.gz"),
            "the release's Debian package": dict(content=deb, file=deb_name),
            # Another target's update package: signed as such.
            "another target's package": dict(content=other_machine(NEW), file=package_name("0.2.0", other_target)),
            "a package signed as another version's file": dict(file=package_name("0.1.9")),
            # Signed as the update package, but not an executable of this machine reporting 0.2.0.
            "an archive signed as the update package": dict(content=archive),
            "a Debian package signed as the update package": dict(content=deb),
            "a script": dict(content=script),
            "another machine's executable": dict(content=other_machine(NEW)),
            "an executable reporting another version": dict(content=stub_package("0.1.5")),
            "an executable whose --version fails": dict(content=stub_package("0.2.0", version_run="fail")),
            "an executable whose --version never ends": dict(content=stub_package("0.2.0", version_run="hang")),
            "bad signature": dict(tamper=True),
            "a key that is not ours": dict(key=self.other_key),
            "signed for another version": dict(signed_for="0.3.0"),
            "an older release announced as newer": dict(content=stub_package("0.0.9"), signed_for="0.0.9"),
            "truncated download": dict(mode="truncate"),
            "oversized download": dict(mode="endless"),
            "http package URL": dict(url=f"http://127.0.0.1:{self.server.port}/pkg/none"),
            "package missing": dict(url=f"{self.server.origin}/pkg/none"),
        }
        signed_as = "the package is signed as the file "
        expected = {
            "the release's archive": signed_as + package_name("0.2.0") + ".tar.gz, not as the update package "
                                     + package_name("0.2.0") + " [signature]",
            "the release's Debian package": signed_as + deb_name + ", not as the update package "
                                            + package_name("0.2.0") + " [signature]",
            "another target's package": signed_as + package_name("0.2.0", other_target) + ", not as",
            "a package signed as another version's file": signed_as + package_name("0.1.9") + ", not as",
            "an archive signed as the update package": "the package is not an executable (no ELF header) [signature]",
            "a Debian package signed as the update package": "the package is not an executable (no ELF header)",
            "a script": "the package is not an executable (no ELF header)",
            "another machine's executable": "the package is an executable for ",
            "an executable reporting another version": 'reports "Tessary 0.1.5", not "Tessary 0.2.0" [signature]',
            "an executable whose --version fails": "the package's --version failed (exit status 3)",
            "an executable whose --version never ends": "the package's --version did not end within 5000 ms",
            "bad signature": "signature does not verify",
            "a key that is not ours": "signed with another key",
            "signed for another version": "signed for version 0.3.0, not for the announced 0.2.0",
            "an older release announced as newer": "signed for version 0.0.9, not for the announced 0.2.0",
            "truncated download": "[network]",
            "oversized download": "larger than the limit",
            "http package URL": "is not https",
            "package missing": "answered 404 [network]",
        }
        for name, publish in cases.items():
            with self.subTest(name):
                self.publish(**publish)
                started = time.monotonic()
                result = self.install()
                # A package that never ends its --version is killed at the 5 s limit.
                self.assertLess(time.monotonic() - started, 30, name)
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

    def test_a_package_managed_installation_never_replaces_its_executable_even_as_root(self):
        # The Debian package's layout: <prefix>/bin/tessary and the marker it installs under
        # <prefix>/lib/tessary. This user (root, when the tests run as root) can write it all.
        prefix = Path(tempfile.mkdtemp(dir=self.root)) / "usr"
        self.app = prefix / "bin" / "tessary"
        self.app.parent.mkdir(parents=True)
        self.app.write_bytes(OLD)
        self.app.chmod(0o755)
        marker = prefix / "lib" / "tessary" / "package-managed"
        marker.parent.mkdir(parents=True)
        marker.write_text("the package manager's\n")
        self.publish()
        requests = len(self.server.requests)
        result = self.install()
        self.assertTrue(result.stdout.startswith("error: this installation is managed by the system's package manager"),
                        result.stdout + result.stderr)
        self.assertTrue(result.stdout.strip().endswith("[package managed]"), result.stdout)
        self.assertEqual(self.app.read_bytes(), OLD)
        self.assertEqual(self.leftovers(), [])
        self.assertEqual(self.server.requests[requests:], ["/desktop/latest.json"])  # checked, nothing downloaded
        # The archive's layout, the same files without the marker, updates itself.
        marker.unlink()
        self.assertEqual(self.install().stdout.strip(), "installed 0.2.0")
        self.assertEqual(self.app.read_bytes(), NEW)

    def test_an_install_this_user_cannot_write_is_refused_and_untouched(self):
        if os.getuid() != 0:
            self.skipTest("needs root to run the probe as another user")
        self.publish()
        before = sorted(os.listdir(self.app.parent))
        result = self.install(user="nobody")
        self.assertIn("is not writable by this user", result.stdout)
        self.assertTrue(result.stdout.strip().endswith("[not writable]"), result.stdout)
        self.assertEqual(self.app.read_bytes(), OLD)
        self.assertEqual(sorted(os.listdir(self.app.parent)), before)
        self.assertEqual(self.server.requests[-1], "/desktop/latest.json")  # no download either

    def test_a_kill_at_each_install_step_leaves_a_whole_startable_executable(self):
        # Each step begins with one system call; strace kills the probe on entering it.
        # Until the rename the old file is in place; from the rename on, the new one.
        steps = {
            "mid-download": ("write:when=12", OLD),
            "before flushing the package": ("fsync:when=1", OLD),
            "before the rename": ("rename,renameat,renameat2:when=1", OLD),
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
