"""scripts/release's checks that need no build: it refuses to start, before building anything,
unless --key is the secret part of --public-key (the key installations will trust), and the
release document it writes gathers every target of one version (scripts/release-document).

    python3 -m unittest -v tests.package.test_release
"""

from __future__ import annotations

import json
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

PROJECT = Path(__file__).resolve().parents[2]
RELEASE = PROJECT / "scripts" / "release"
DOCUMENT = PROJECT / "scripts" / "release-document"


def key_pair(folder: Path, name: str) -> tuple[Path, Path]:
    subprocess.run(["minisign", "-G", "-W", "-p", str(folder / f"{name}.pub"), "-s", str(folder / f"{name}.key")],
                   check=True, capture_output=True)
    return folder / f"{name}.key", folder / f"{name}.pub"


class ReleaseKeyTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tessary-release-"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.secret, self.public = key_pair(self.work, "ours")
        self.other_secret, self.other_public = key_pair(self.work, "other")
        self.build = self.work / "build-release"
        self.out = self.work / "dist"

    def release(self, *args: str) -> tuple[subprocess.CompletedProcess, float]:
        started = time.monotonic()
        result = subprocess.run([str(RELEASE), "--base-url", "https://tessary.app/desktop/", "--out", str(self.out),
                                 "--build", str(self.build), *args],
                                capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        return result, time.monotonic() - started

    def assert_refused_before_building(self, result: subprocess.CompletedProcess, elapsed: float, message: str):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(message, result.stderr)
        self.assertLess(elapsed, 5.0)
        self.assertFalse(self.build.exists(), "a build was started")
        self.assertFalse(self.out.exists(), "something was written")

    def test_a_secret_key_that_is_not_the_trusted_keys_stops_at_once(self):
        # minisign's own key ids, from the first line of each .pub file.
        signing_id = self.public.read_text().splitlines()[0].split()[-1]
        trusted_id = self.other_public.read_text().splitlines()[0].split()[-1]
        result, elapsed = self.release("--key", str(self.secret), "--public-key", str(self.other_public))
        self.assert_refused_before_building(
            result, elapsed, f"the secret key {self.secret} (key id {signing_id}) is not the secret part of "
                             f"{self.other_public} (key id {trusted_id})")
        self.assertIn("nothing was built", result.stderr)

    def test_the_keys_are_required(self):
        cases = {
            "no key": ((), "--key <minisign secret key> is required"),
            "no public key": (("--key", str(self.secret)),
                              "--public-key <minisign .pub> is required: the key installations of this release will trust"),
            "a public key that is none": (("--key", str(self.secret), "--public-key", str(self.secret)),
                                          "is not a minisign public key"),
        }
        for name, (args, message) in cases.items():
            with self.subTest(name):
                result, elapsed = self.release(*args)
                self.assert_refused_before_building(result, elapsed, message)


class ReleaseDocumentTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="tessary-release-document-"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.path = self.work / "latest.json"

    def write(self, version: str, target: str, notes: str = "") -> subprocess.CompletedProcess:
        signature = self.work / f"{target}.minisig"
        signature.write_text(f"untrusted comment: {target}\nRUS\ntrusted comment: version:{version}\nAA==\n")
        return subprocess.run([str(DOCUMENT), str(self.path), version, notes, target,
                               f"https://tessary.app/desktop/tessary-{version}-{target}", str(signature)],
                              capture_output=True, text=True, timeout=60)

    def document(self) -> dict:
        return json.loads(self.path.read_text())

    def test_a_second_architecture_joins_the_same_versions_document(self):
        self.assertEqual(self.write("0.2.0", "linux-x86_64", "Notes.").returncode, 0)
        merged = self.write("0.2.0", "linux-aarch64")
        self.assertEqual(merged.returncode, 0, merged.stderr)
        self.assertIn("linux-aarch64 added to the 0.2.0 release document (kept linux-x86_64)", merged.stdout)
        document = self.document()
        self.assertEqual(sorted(document["platforms"]), ["linux-aarch64", "linux-x86_64"])
        self.assertEqual(document["platforms"]["linux-x86_64"]["url"],
                         "https://tessary.app/desktop/tessary-0.2.0-linux-x86_64")
        self.assertIn("trusted comment: version:0.2.0", document["platforms"]["linux-aarch64"]["signature"])
        self.assertEqual(document["notes"], "Notes.")  # kept when the second run gives none
        # The same target again replaces only its own entry.
        self.assertEqual(self.write("0.2.0", "linux-x86_64").returncode, 0)
        self.assertEqual(sorted(self.document()["platforms"]), ["linux-aarch64", "linux-x86_64"])

    def test_a_new_version_replaces_the_document(self):
        self.write("0.2.0", "linux-x86_64")
        self.write("0.2.0", "linux-aarch64")
        result = self.write("0.3.0", "linux-x86_64")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((self.document()["version"], sorted(self.document()["platforms"])), ("0.3.0", ["linux-x86_64"]))

    def test_a_file_that_is_not_a_release_document_is_left_alone(self):
        for text in ("{\"version\": ", "[]", "{\"version\": \"0.2.0\"}"):
            with self.subTest(text):
                self.path.write_text(text)
                result = self.write("0.2.0", "linux-x86_64")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("is there but is not a release document", result.stderr)
                self.assertEqual(self.path.read_text(), text)
                self.assertEqual(sorted(p.name for p in self.work.iterdir() if p.name.startswith(".")), [])


if __name__ == "__main__":
    unittest.main()
