"""scripts/apt-repository end to end with apt itself: a repository made from two architectures'
packages and signed with a throw-away OpenPGP key is accepted by `apt-get update` through a
sources entry with signed-by (a private apt state, nothing of the machine's touched); a changed
index or another key is refused.

    python3 -m unittest -v tests.package.test_apt_repository
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

PROJECT = Path(__file__).resolve().parents[2]
SCRIPT = PROJECT / "scripts" / "apt-repository"


def run(argv, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, timeout=120, **kwargs)


def make_key(home: Path, name: str) -> str:
    home.mkdir(mode=0o700, parents=True)
    run(["gpg", "--batch", "--homedir", home, "--passphrase", "", "--quick-generate-key",
         f"{name} <{name}@example.com>", "ed25519", "sign", "never"]).check_returncode()
    listing = run(["gpg", "--batch", "--homedir", home, "--with-colons", "--list-secret-keys"]).stdout
    return next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))


def make_deb(folder: Path, arch: str, version: str = "0.2.0") -> Path:
    tree = folder / f"tree-{arch}"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "usr/share/doc/tessary").mkdir(parents=True)
    (tree / "usr/share/doc/tessary/README").write_text("test\n")
    (tree / "DEBIAN/control").write_text(
        f"Package: tessary\nVersion: {version}\nArchitecture: {arch}\nMaintainer: T <t@example.com>\n"
        "Description: test\n")
    out = folder / f"tessary_{version}_{arch}.deb"
    run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", tree, out]).check_returncode()
    return out


class AptRepositoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("apt-get") or not shutil.which("gpg"):
            raise unittest.SkipTest("needs apt-get and gpg")
        cls.work = Path(tempfile.mkdtemp(prefix="tessary-apt-"))
        cls.home = cls.work / "gnupg"
        cls.key = make_key(cls.home, "release")
        cls.other_home = cls.work / "other-gnupg"
        make_key(cls.other_home, "other")
        run(["gpg", "--batch", "--homedir", cls.other_home, "--export", "--output", cls.work / "other.gpg"])
        cls.repo = cls.work / "repo"
        for arch in ("amd64", "arm64"):  # one run per architecture, as on two release machines
            made = run([SCRIPT, "--gpg-key", cls.key, "--gpg-home", cls.home, "--out", cls.repo,
                        make_deb(cls.work, arch)])
            assert made.returncode == 0, made.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def apt(self, keyring: Path, repo: Path, *args: str) -> subprocess.CompletedProcess:
        state = Path(tempfile.mkdtemp(dir=self.work))
        (state / "lists/partial").mkdir(parents=True)
        (state / "cache/archives/partial").mkdir(parents=True)
        sources = state / "tessary.sources"
        sources.write_text(f"Types: deb\nURIs: file:{repo}\nSuites: stable\nComponents: main\n"
                           f"Architectures: amd64\nSigned-By: {keyring}\n")
        options = ["-o", f"Dir::Etc::SourceList={os.devnull}", "-o", f"Dir::Etc::SourceParts={state}",
                   "-o", f"Dir::State::Lists={state / 'lists'}", "-o", f"Dir::Cache={state / 'cache'}",
                   "-o", "Debug::NoLocking=1", "-o", "APT::Sandbox::User=root",
                   "-o", "Dir::Etc::Trusted=/dev/null", "-o", "Dir::Etc::TrustedParts=/nonexistent"]
        update = run(["apt-get", *options, "update"])
        if update.returncode != 0 or not args:
            return update
        return run(["apt-cache", *options, *args])

    def test_apt_accepts_the_repository_with_the_package_keyring(self):
        self.assertEqual(sorted(p.name for p in (self.repo / "pool/main").iterdir()),
                         ["tessary_0.2.0_amd64.deb", "tessary_0.2.0_arm64.deb"])
        release = (self.repo / "dists/stable/Release").read_text()
        self.assertIn("Architectures: amd64 arm64", release)
        self.assertIn("main/binary-arm64/Packages", release)
        policy = self.apt(self.repo / "tessary-archive-keyring.gpg", self.repo, "policy", "tessary")
        self.assertEqual(policy.returncode, 0, policy.stdout + policy.stderr)
        self.assertIn("Candidate: 0.2.0", policy.stdout)

    def test_another_key_or_a_changed_index_is_refused(self):
        other = self.apt(self.work / "other.gpg", self.repo)
        self.assertIn("NO_PUBKEY", other.stdout + other.stderr)
        changed = self.work / "changed"
        shutil.copytree(self.repo, changed)
        packages = changed / "dists/stable/main/binary-amd64/Packages"
        packages.write_text(packages.read_text().replace("Version: 0.2.0", "Version: 9.9.9"))
        # apt reads whichever form it likes: both say the same changed thing.
        with open(packages.with_suffix(".gz"), "wb") as compressed:
            subprocess.run(["gzip", "-9nc", str(packages)], stdout=compressed, check=True)
        tampered = self.apt(changed / "tessary-archive-keyring.gpg", changed, "policy", "tessary")
        self.assertNotIn("Candidate: 9.9.9", tampered.stdout)
        self.assertRegex(tampered.stdout + tampered.stderr, r"(Hash Sum mismatch|File has unexpected size)")

    def test_bad_arguments_are_refused_before_anything_is_written(self):
        for args, message in (((), "--gpg-key"), (("--gpg-key", "nobody@example.com", "--gpg-home", self.home,
                                                    "--out", self.work / "x", "a.deb"), "gpg has no secret key")):
            with self.subTest(message):
                result = run([SCRIPT, *args])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse((self.work / "x").exists())


if __name__ == "__main__":
    unittest.main()
