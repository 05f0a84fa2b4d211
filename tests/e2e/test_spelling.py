"""Spelling languages end to end: the real binary asks Enchant which dictionaries there are and
checks text fields in the user's languages that one of them covers.

The dictionaries are the test's own, for a made-up language ("xx") no system has, in the
folder Enchant reads per user (its configuration folder under the test's private
XDG_CONFIG_HOME, "enchant/hunspell"), so the system's installed dictionaries never decide an
outcome. The user's languages come from LANGUAGE, which GLib reads before the locale.

Run from the project root, after a build:
  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_spelling
"""

from __future__ import annotations

import shutil
import unittest

from tests.support.desktop import log_line
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase

ROOT = "tessary_desktop_lib"
NO_DICTIONARY = "spell checking: no dictionary for the user's languages"


class SpellingTest(DesktopTestCase):
    def install_dictionaries(self, *names: str):
        """Exactly these Hunspell dictionaries in the user's folder: "<name>.dic" beside
        "<name>.aff" (Enchant lists a dictionary by its files; the words do not matter)."""
        folder = self.desktop.config_home / "enchant" / "hunspell"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name in names:
            (folder / f"{name}.aff").write_text("SET UTF-8\n")
            (folder / f"{name}.dic").write_text("2\ntessary\nspelling\n")

    def spelling_line(self, languages: str) -> str:
        """What a shell started with LANGUAGE=`languages` logs about spelling; the shell is
        ended again, so the next one starts as the first instance."""
        shell = self.launch(self.unreachable_url(), LANGUAGE=languages)
        found = shell.wait_for_log(log_line("info", ROOT, r"(spell checking.*)$"), timeout=WINDOW_TIMEOUT)
        self.end(shell)
        return found.group(1)

    def test_the_users_languages_that_an_enchant_dictionary_covers(self):
        # (dictionaries installed, LANGUAGE, what the shell checks in)
        cases = [
            # A language of the user's with a dictionary of its own.
            (("xx_YY",), "xx_YY", "spell checking in xx_YY"),
            # A region without a dictionary of its own takes its language's first one.
            (("xx_YY", "xx_AA"), "xx_ZZ", "spell checking in xx_AA"),
            # Several languages in the user's order; a language without any dictionary is left out.
            (("xx_YY", "xw_QQ"), "xw_QQ:zz_ZZ:xx_YY", "spell checking in xw_QQ, xx_YY"),
            # No dictionary for any of the user's languages: on, but in no language.
            ((), "xx_YY:zz", NO_DICTIONARY),
        ]
        for installed, languages, expected in cases:
            with self.subTest(installed=installed, languages=languages):
                self.install_dictionaries(*installed)
                self.assertEqual(self.spelling_line(languages), expected)


if __name__ == "__main__":
    unittest.main()
