"""What the quick chat panel looks like on X11, with and without a compositor: a card of its own
colours that hides whatever lies behind it, rounded where a compositor blends the window's corners
and square where the screen has no alpha channel, and never a smear of typed text.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_quick_look"""

from __future__ import annotations

import subprocess

from tests.support.desktop import Desktop, PROJECT, log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase
from tests.support.pixels import Image, close

PANEL = "^Ask Tessary$"
ROOT = "tessary_desktop_lib"
PANEL_READY = log_line("info", ROOT, "quick chat panel ready$")
TIMEOUT = 20.0
SCREENSHOTS = PROJECT / "build" / "screenshots"
# Two desktop backgrounds far from any panel colour, light or dark.
BACKGROUNDS = {"red": (200, 40, 40), "green": (40, 170, 60)}
# The card's corner radius and edge: the interior starts inside both.
INSET = 18


class PanelLook(DesktopTestCase):
    compositor = False

    def setUp(self):
        super().setUp()
        # Stock openbox (it holds Alt+Space), with or without a compositor beside it.
        self.desktop.close()
        self.desktop = Desktop(compositor=self.compositor)
        self.desktop.__enter__()
        self.addCleanup(self.desktop.close)
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)

    def start(self, **env):
        site = self.start_site()
        shell = self.launch(f"{site.origin}/chat", ["--hidden"], **env)
        # The key in force, as the shell names it ("Ctrl+Alt+Space"), is what xdotool presses.
        self.shortcut = shell.wait_for_log(log_line("info", ROOT, "quick chat shortcut: (.+)$"), TIMEOUT).group(1)
        shell.wait_for_log(PANEL_READY, TIMEOUT)
        return shell

    def summon(self, shell) -> int:
        self.desktop.run(["xdotool", "key", self.shortcut.lower()])
        panel = shell.wait_for_window(PANEL, TIMEOUT)
        wait_until(lambda: self.desktop.active_window() == panel, TIMEOUT, "the panel to have the focus")
        return panel

    def dismiss(self, shell, panel):
        self.desktop.run(["xdotool", "key", "Escape"])
        shell.wait_for_map_state(panel, "IsUnMapped", TIMEOUT)

    def background(self, name: str):
        """Another application's window of one colour over the whole screen, behind the panel (a
        compositor paints the root window its own grey, whatever its background)."""
        red, green, blue = BACKGROUNDS[name]
        colour = f"#{red:02x}{green:02x}{blue:02x}"
        width, height = (int(v) for v in self.desktop.screen.split("x")[:2])
        process = subprocess.Popen(["xmessage", "-bg", colour, "-fg", colour, "-bw", "0",
                                    "-geometry", f"{width}x{height}+0+0", name],
                                   env=self.desktop.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (process.kill(), process.wait()))
        wait_until(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--classname", "^xmessage$"],
                                            check=False).stdout.strip(), TIMEOUT, f"the {name} window")
        return process

    def shot(self, panel: int, name: str) -> tuple[Image, Image]:
        """The whole panel and its interior (inside the corners and the edge), as on screen."""
        path = SCREENSHOTS / f"quick-look-{'composited' if self.compositor else 'plain'}-{name}.png"
        self.desktop.screenshot(path)
        geometry = self.desktop.geometry(panel)
        screen = Image.read(path)
        whole = screen.crop(geometry.x, geometry.y, geometry.width, geometry.height)
        inner = screen.crop(geometry.x + INSET, geometry.y + INSET // 2,
                            geometry.width - 2 * INSET, geometry.height - INSET)
        return whole, inner

    def settled_shot(self, panel: int, name: str) -> tuple[Image, Image]:
        """A screenshot taken once two in a row agree: the panel has finished drawing."""
        previous = [self.shot(panel, name)]

        def settled():
            current = self.shot(panel, name)
            same = current[0].share_differing(previous[0][0]) < 0.003
            previous[0] = current
            return current if same else None
        return wait_until(settled, TIMEOUT, f"the panel to settle ({name})")

    def check_look(self, theme_env: dict, theme: str):
        shell = self.start(**theme_env)
        try:
            self.check_panel(shell, theme)
        finally:
            self.end(shell)

    def check_panel(self, shell, theme: str):
        looks = {}
        for name in BACKGROUNDS:
            behind = self.background(name)
            panel = self.summon(shell)
            looks[name] = self.settled_shot(panel, f"{theme}-{name}")
            self.dismiss(shell, panel)
            behind.kill()
            behind.wait()
        (red_whole, red_inner), (green_whole, green_inner) = looks["red"], looks["green"]
        # Its own background: the same panel over either desktop (a caret may blink).
        self.assertLess(red_inner.share_differing(green_inner), 0.01)
        self.assertLess(red_inner.share_dark(), 0.5, "the panel is mostly black")
        for name, (whole, _) in looks.items():
            corner = whole.pixel(1, 1)
            if self.compositor:
                # Rounded: the desktop shows in the corner.
                self.assertTrue(close(corner, BACKGROUNDS[name]), f"corner {corner} over {name}")
            else:
                # Opaque: neither the desktop nor black shows in the corner.
                self.assertFalse(close(corner, BACKGROUNDS[name]), f"corner {corner} over {name}")
                self.assertGreater(max(corner), 40, f"corner {corner} is black")

        # Typing and erasing a word leaves the panel as it was.
        panel = self.summon(shell)
        before = self.settled_shot(panel, f"{theme}-before-typing")[1]
        self.desktop.run(["xdotool", "type", "--delay", "30", "smear"])
        typed = self.settled_shot(panel, f"{theme}-typed")[1]
        self.assertGreater(typed.share_differing(before), 0.005, "the typed word is not shown")
        self.desktop.run(["xdotool", "key", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"])
        wait_until(lambda: self.settled_shot(panel, f"{theme}-erased")[1].share_differing(before) < 0.01,
                   TIMEOUT, "the panel as before typing once the word is erased")

    def test_light_and_dark(self):
        for theme, env in (("light", {}), ("dark", {"GTK_THEME": "Adwaita:dark"})):
            with self.subTest(theme=theme):
                self.check_look(env, theme)


class PanelLookComposited(PanelLook):
    compositor = True


