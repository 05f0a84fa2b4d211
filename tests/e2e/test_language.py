"""The shell in the user's language, end to end: a German session (LANGUAGE=de, LANG=de_DE.UTF-8
as a German desktop has it) gets the menu bar, the connect page's offline panel and the permission
prompt in German; an Arabic one (LANGUAGE=ar) gets the offline panel and the quick chat panel
right to left, mirrored, and the status icon's menu right to left with its tooltip in the plural
form Arabic has for the count. The catalogues are the build's (build/share/locale, beside build/bin/),
found the way the installed shell finds its own. Screenshots under build/screenshots/.

scripts/install-deps generates de_DE.UTF-8 and ar_EG.UTF-8; without them the tests run in
C.UTF-8, where gettext honours LANGUAGE as well.

Run from the project root:
  TESSARY_BIN=build/tessary TESSARY_SHELL_PROBE=build/tests/shell_probe \\
    python3 -m unittest tests.e2e.test_language"""

from __future__ import annotations

import json
import re
import subprocess
import urllib.parse

from tests.site.server import WaitTimeout
from tests.support.desktop import APP_ID, PROJECT, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, connect_warning, probe_binary
from tests.support.gmenu import read_menubar
from tests.support.pixels import Image, close
from tests.support.services import STATUS_WATCHER, Recorder

SCREENSHOTS = PROJECT / "build" / "screenshots"
ROOT = "tessary_desktop_lib"
TIMEOUT = 30.0
OBJECT_PATH = "/app/tessary/desktop"
PROBE_ID = "app.tessary.desktop.Probe"
# The connect loop's retry period under the probe: no second probe during a test.
LONG_PERIOD = 120.0


def session_locale(name: str) -> str:
    """`name` ("de_DE.UTF-8") when the machine has that locale, else C.UTF-8."""
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    return name if name.lower().replace("utf-8", "utf8") in have else "C.UTF-8"


GERMAN = {"LANGUAGE": "de", "LANG": session_locale("de_DE.UTF-8")}
ARABIC = {"LANGUAGE": "ar", "LANG": session_locale("ar_EG.UTF-8")}


def labels(items):
    return ["-" if item.get("separator") else item["label"] for item in items]


def report_page(site_origin: str, tag: str) -> str:
    """A script for the main window that reports the connect page's language and texts."""
    return ("eval (() => { const b = document.getElementById('retry');"
            " const offline = document.getElementById('offline');"
            " fetch(" + json.dumps(site_origin + "/report") + ", { method: 'POST', mode: 'cors',"
            " headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify({ page: 'language',"
            " tag: " + json.dumps(tag) + ", href: location.href,"
            " offline: !!offline && !offline.hidden,"
            " lang: document.documentElement.lang, dir: document.documentElement.dir,"
            " direction: getComputedStyle(document.body).direction,"
            " connecting: document.querySelector('#connecting p') && document.querySelector('#connecting p').textContent,"
            " heading: document.querySelector('h1') && document.querySelector('h1').textContent,"
            " why: document.getElementById('why') && document.getElementById('why').textContent,"
            " button: b && b.textContent }) }); })()")


class LanguageTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)

    def send(self, shell, line: str):
        start = len(shell.lines)
        shell.send(line)
        shell.wait_for_log("^done " + re.escape(line) + "$", timeout=10, start=start)

    def offline_panel(self, shell, reporter) -> dict:
        """The connect page's state once its offline panel shows."""
        def ask():
            tag = f"ask-{len(shell.lines)}"
            self.send(shell, report_page(reporter.origin, tag))
            try:
                report = reporter.wait_for_reports(1, timeout=1.0, where=lambda r: r.get("tag") == tag)[0]
            except WaitTimeout:
                return None
            return report if report.get("offline") else None
        return wait_until(ask, 20, "the connect page's offline panel")

    def panel_shot(self, window: int, name: str) -> Image:
        """The window on screen once the offline panel's button is drawn (the page's dark button
        colour, light scheme)."""
        path = SCREENSHOTS / name
        where = self.desktop.geometry(window)

        def drawn():
            self.desktop.screenshot(path)
            image = Image.read(path).crop(where.x, where.y, where.width, where.height)
            return image if image.share_dark(limit=40) > 0.002 else None
        return wait_until(drawn, 15, f"the offline panel on screen ({name})")

    def test_german_menu_bar(self):
        url = self.unreachable_url()
        shell = self.launch(url, **GERMAN)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        wait_until(lambda: self.desktop.run(["gdbus", "introspect", "--session", "--dest", APP_ID,
                                             "--object-path", OBJECT_PATH + "/menus/menubar"],
                                            check=False).returncode == 0,
                   15, "the menu bar on the session bus")
        shell.wait_for_log(r"quick chat shortcut: ", 20)
        bar = read_menubar(self.desktop.run, APP_ID, OBJECT_PATH)
        # Access keys in German too; the product's name stays.
        self.assertEqual(labels(bar), ["_Tessary", "_Datei", "_Bearbeiten", "_Gehe zu", "_Ansicht", "_Fenster",
                                       "_Hilfe"])
        menus = {menu["label"].lstrip("_"): menu["items"] for menu in bar}
        self.assertEqual(labels(menus["Tessary"])[0], "Einstellungen …")
        self.assertEqual(labels(menus["Tessary"])[2:], ["Bei Anmeldung öffnen", "Website-Berechtigungen zurücksetzen",
                                                        "-", "Beenden"])
        self.assertIn(labels(menus["Tessary"])[1], ("Nach Updates suchen …", "Updates in diesem Build nicht eingerichtet"))
        self.assertEqual(labels(menus["Datei"]), ["Fenster schließen"])
        self.assertEqual(labels(menus["Bearbeiten"]), ["Rückgängig", "Wiederholen", "-", "Ausschneiden", "Kopieren",
                                                       "Einfügen", "Alles auswählen", "-", "Suchen …"])
        self.assertEqual(labels(menus["Gehe zu"]), ["Zurück", "Vor", "Neu laden", "-", "Chat",
                                                    "Tessary fragen … (Ctrl+Alt+Space)", "Link zur Seite kopieren"])
        self.assertEqual(labels(menus["Ansicht"]), ["Vergrößern", "Verkleinern", "Originalgröße", "-", "Vollbild"])
        self.assertEqual(labels(menus["Fenster"]), ["Minimieren", "Maximieren"])
        self.assertEqual(labels(menus["Hilfe"]), ["Tessary-Hilfe", "Diagnose protokollieren", "-", "Über Tessary"])
        # The log stays in English, as its documented lines are.
        shell.wait_for_log(connect_warning(re.match(r"http://[^/]+", url)[0]), 15)
        # The menu bar over the shipped binary's offline panel, for a look.
        self.panel_shot(window, "language-de-menu-bar.png")
        self.assertEqual(0, self.end(shell))

    def test_german_offline_panel(self):
        # The site answers, with an error: the panel's reason is the server's, a text the page's
        # script puts in.
        site = self.start_site(robots_status=503)
        reporter = self.start_site()
        shell = self.launch_driven(f"{site.origin}/chat", retry_period=LONG_PERIOD, **GERMAN)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        state = self.offline_panel(shell, reporter)
        self.assertEqual(("de", "ltr", "ltr"), (state["lang"], state["dir"], state["direction"]))
        self.assertEqual("Tessary ist nicht erreichbar", state["heading"])
        self.assertEqual("Bei Tessary gibt es gerade Probleme. Tessary versucht es weiter.", state["why"])
        self.assertEqual("Erneut versuchen", state["button"])
        self.assertEqual("Verbindung zu Tessary wird hergestellt …", state["connecting"])
        self.panel_shot(window, "language-de-offline.png")
        self.assertEqual(0, self.end(shell))

    def test_german_permission_prompt(self):
        site = self.start_site()
        shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": site.url("/permissions.html?ask=camera&as=main"),
                                                "TESSARY_TEST_MOCK_CAPTURE": "1", **GERMAN},
                                    binary=probe_binary(), stdin=True)
        self.shells.append(shell)
        prompt = shell.wait_for_window("^Berechtigungsanfrage$", WINDOW_TIMEOUT)
        # The log line stays English.
        shell.wait_for_log(log_line("info", ROOT, re.escape(
            f"permission for camera in main from {site.origin}: asking the user") + "$"), TIMEOUT)
        start = len(shell.lines)
        shell.send("dialogs")
        shell.wait_for_log("^dialogs end$", timeout=10, start=start)
        shown = "\n".join(shell.lines[start:])
        self.assertIn(f"dialog Berechtigungsanfrage | {site.origin} möchte Ihre Kamera verwenden.", shown)
        self.assertIn("Tessary merkt sich Ihre Antwort für diese Website.", shown)
        start = len(shell.lines)
        shell.send("labels")
        shell.wait_for_log("^labels end$", timeout=10, start=start)
        buttons = [line[len("label "):] for line in shell.lines[start:] if line.startswith("label ")]
        self.assertIn("Erlauben", buttons)
        self.assertIn("Nicht erlauben", buttons)
        where = self.desktop.geometry(prompt)
        path = SCREENSHOTS / "language-de-permission-prompt.png"

        def drawn():
            self.desktop.screenshot(path)
            return Image.read(path).crop(where.x, where.y, where.width, where.height).share_dark(limit=90) > 0.005
        wait_until(drawn, 10, "the prompt's text on screen")
        self.assertEqual(0, self.end(shell))

    def test_arabic_offline_panel_and_quick_panel_are_right_to_left(self):
        site = self.start_site(robots_status=503)
        reporter = self.start_site()
        shell = self.launch_driven(f"{site.origin}/chat", retry_period=LONG_PERIOD, **ARABIC)
        window = shell.wait_for_window(timeout=WINDOW_TIMEOUT)
        state = self.offline_panel(shell, reporter)
        self.assertEqual(("ar", "rtl", "rtl"), (state["lang"], state["dir"], state["direction"]))
        self.assertEqual("تعذّر الوصول إلى Tessary", state["heading"])
        self.assertEqual("حاول مرة أخرى", state["button"])
        self.panel_shot(window, "language-ar-offline.png")

        # The quick panel's card mirrored: its key hint sits on the left, the icon on the right.
        shell.wait_for_log(log_line("info", ROOT, "quick chat panel ready$"), TIMEOUT)
        self.send(shell, "menu quick")
        panel = shell.wait_for_window("^اسأل Tessary$", TIMEOUT)
        where = self.desktop.geometry(panel)
        path = SCREENSHOTS / "language-ar-quick.png"

        def hint_side():
            self.desktop.screenshot(path)
            image = Image.read(path).crop(where.x, where.y, where.width, where.height)
            # The hint's box: the card's near-white darkened by 6 % (#ededee or so).
            xs = [x for y in range(image.height) for x in range(image.width)
                  if close(image.pixel(x, y), (237, 237, 238), tolerance=4)]
            return sum(xs) / len(xs) / image.width if len(xs) > 200 else None
        side = wait_until(hint_side, 15, "the quick panel on screen")
        self.assertLess(side, 0.5, "the key hint is on the left of a right-to-left panel")
        self.assertEqual(0, self.end(shell))

    def test_arabic_status_icon(self):
        # Debian's own interpreter: the GObject bindings come as a Debian package.
        watcher = Recorder(["/usr/bin/python3", str(STATUS_WATCHER)], self.desktop.env, stdin=True)
        self.addCleanup(watcher.stop)
        wait_until(lambda: "ready" in watcher.lines, TIMEOUT, "the status watcher")

        def ask(line: str, key: str):
            def records():
                return [json.loads(text) for text in watcher.lines if text.startswith("{")]
            before = len(records())
            watcher.send(line)
            answer = wait_until(lambda: next((r for r in records()[before:] if key in r or "error" in r), None),
                                10, f"the watcher's answer to {line!r}")
            self.assertNotIn("error", answer, answer)
            return answer[key]

        site = self.start_site()
        calls = json.dumps([{"unread": 5, "fresh": []}])
        shell = self.launch(f"{site.origin}/inbox.html?" + urllib.parse.urlencode({"calls": calls}), ["--hidden"],
                            **ARABIC)
        shell.wait_for_log(log_line("info", ROOT, re.escape("status icon registered with the status area") + "$"),
                           TIMEOUT)
        site.wait_for_reports(1, timeout=TIMEOUT, where=lambda r: r.get("page") == "inbox" and r.get("done"))
        # Five is one of the counts Arabic writes with the plural of 3 to 10.
        wait_until(lambda: ask("props", "props")["ToolTip"][2] == "Tessary: 5 عناصر غير مقروءة", TIMEOUT,
                   "the tooltip with five unread")
        self.assertEqual(["إظهار Tessary", "اسأل Tessary…", "التفضيلات…", "", "إنهاء"],
                         [item["label"] for item in ask("layout", "layout")])
        self.assertEqual("rtl", ask("direction", "direction"))
        self.assertEqual(0, self.end(shell))
