"""The packages end to end: CPack makes the Debian package and the relocatable archive from the
build directory's install tree; lintian finds no error or warning in the package, its
dependencies come from the executable, it has no maintainer scripts, and the archive holds the
same tree and runs from wherever it is unpacked.

Run from the project root after a build:
    TESSARY_BUILD_DIR=build python3 -m unittest -v tests.package.test_package
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

PROJECT = Path(__file__).resolve().parents[2]
APP_ID = "app.tessary.desktop"


def run(argv, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([str(a) for a in argv], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300, **kwargs)


def project_version() -> str:
    text = (PROJECT / "CMakeLists.txt").read_text()
    return re.search(r"^project\(tessary VERSION (\S+)", text, re.M).group(1)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = Path(os.environ.get("TESSARY_BUILD_DIR", PROJECT / "build")).resolve()
        if not (build / "CPackConfig.cmake").is_file():
            raise unittest.SkipTest(f"no CPackConfig.cmake in {build}: configure and build first")
        cls.work = Path(tempfile.mkdtemp(prefix="tessary-package-"))
        made = run(["cpack", "--config", build / "CPackConfig.cmake", "-B", cls.work / "out"])
        if made.returncode != 0:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + made.stdout)
        cls.version = project_version()
        cls.debs = sorted((cls.work / "out").glob("tessary_*.deb"))
        cls.archives = sorted((cls.work / "out").glob("tessary-*.tar.gz"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @property
    def deb(self) -> Path:
        self.assertEqual(len(self.debs), 1, self.debs)
        return self.debs[0]

    @property
    def archive(self) -> Path:
        self.assertEqual(len(self.archives), 1, self.archives)
        return self.archives[0]

    def deb_field(self, name: str) -> str:
        return run(["dpkg-deb", "--field", self.deb, name]).stdout.strip()

    def deb_files(self) -> set[str]:
        """Regular files and links of the package, relative to /usr."""
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout.splitlines()
        files = set()
        for line in listing:
            mode, path = line.split()[0], line.split(None, 5)[5].split(" -> ")[0]
            if not mode.startswith("d"):
                self.assertTrue(path.startswith("./usr/"), path)
                files.add(path[len("./usr/"):])
        return files

    def test_lintian_finds_no_error_and_no_warning(self):
        result = run(["lintian", "--fail-on", "error,warning", "--display-info", self.deb])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]: ", result.stdout)

    def test_the_package_names_itself_and_its_dependencies(self):
        self.assertEqual(self.deb.name, f"tessary_{self.version}_{self.deb_field('Architecture')}.deb")
        self.assertEqual(self.deb_field("Package"), "tessary")
        self.assertEqual(self.deb_field("Version"), self.version)
        # Computed from the executable by dpkg-shlibdeps, with versions.
        depends = self.deb_field("Depends")
        for library in ("libc6 (>=", "libgtk-3-0 (>=", "libwebkit2gtk-4.1-0 (>=",
                        "libsodium23 (>=", "libcurl4 (>=", "libx11-6"):
            self.assertIn(library, depends)

    def test_no_maintainer_script(self):
        # The desktop database, icon cache and AppStream cache follow through the file triggers
        # of the packages that own them.
        with tempfile.TemporaryDirectory() as control:
            run(["dpkg-deb", "--control", self.deb, control]).check_returncode()
            self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums"])

    def test_the_package_installs_the_desktop_files(self):
        expected = {
            "bin/tessary",
            f"share/applications/{APP_ID}.desktop",
            f"share/metainfo/{APP_ID}.metainfo.xml",
            f"share/icons/hicolor/32x32/apps/{APP_ID}.png",
            f"share/icons/hicolor/128x128/apps/{APP_ID}.png",
            f"share/icons/hicolor/128x128@2/apps/{APP_ID}.png",
            f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
            f"share/icons/hicolor/32x32/apps/{APP_ID}-attention.png",
            f"share/icons/hicolor/128x128/apps/{APP_ID}-attention.png",
            f"share/icons/hicolor/128x128@2/apps/{APP_ID}-attention.png",
            f"share/icons/hicolor/scalable/apps/{APP_ID}-attention.svg",
            "share/man/man1/tessary.1.gz",
            "share/doc/tessary/copyright",
            "share/doc/tessary/changelog.gz",
            # The translations (po/), where the executable looks: ../share/locale beside bin/.
            "share/locale/de/LC_MESSAGES/tessary.mo",
            "share/locale/ar/LC_MESSAGES/tessary.mo",
            # The package manager owns this installation: the shell never replaces its executable.
            "lib/tessary/package-managed",
        }
        self.assertEqual(self.deb_files(), expected)

    def test_the_archive_is_the_same_tree_and_runs_where_it_is_unpacked(self):
        top = f"tessary-{self.version}-"
        with tarfile.open(self.archive) as archive:
            members = archive.getmembers()
            for member in members:
                self.assertTrue(member.name.startswith(top), member.name)
                self.assertFalse(member.issym() or member.islnk(), member.name)
            files = {m.name.split("/", 1)[1] for m in members if m.isfile()}
            # The same tree, but without the marker: an installation unpacked from the archive
            # updates itself.
            self.assertEqual(files, self.deb_files() - {"lib/tessary/package-managed"})
            # A folder with a space in its name, far from where it was built.
            place = self.work / "unpacked here" / "some place"
            place.mkdir(parents=True)
            archive.extractall(place)
        root = next(place.iterdir())
        executable = root / "bin" / "tessary"
        self.assertTrue(os.access(executable, os.X_OK))

        # It looks for nothing where it was built: no run path, every library from the system.
        dynamic = run(["readelf", "--dynamic", executable]).stdout
        self.assertNotRegex(dynamic, r"R(UN)?PATH")
        self.assertRegex(run(["file", "--brief", executable]).stdout, r", stripped")
        self.assertNotIn("not found", run(["ldd", executable]).stdout)

        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = run([executable, "--version"], cwd="/", env=env)
        self.assertEqual((result.returncode, result.stdout.strip()), (0, f"Tessary {self.version}"))

    def test_the_desktop_files_in_the_package_validate(self):
        with tempfile.TemporaryDirectory() as tree:
            run(["dpkg-deb", "--extract", self.deb, tree]).check_returncode()
            share = Path(tree) / "usr" / "share"
            entry = run(["desktop-file-validate", share / "applications" / f"{APP_ID}.desktop"])
            self.assertEqual((entry.returncode, entry.stdout), (0, ""))
            metainfo = run(["appstreamcli", "validate", "--pedantic", "--no-net",
                            share / "metainfo" / f"{APP_ID}.metainfo.xml"])
            self.assertEqual(metainfo.returncode, 0, metainfo.stdout)
            self.assertRegex(metainfo.stdout, r"Validation was successful\.\s*$")
            # The changelog is made from the release list, newest first.
            newest = run(["sh", "-c", 'gzip -dc "$1" | dpkg-parsechangelog -l - -S Version', "sh",
                          share / "doc" / "tessary" / "changelog.gz"])
            self.assertEqual((newest.returncode, newest.stdout.strip()), (0, self.version))


if __name__ == "__main__":
    unittest.main()
