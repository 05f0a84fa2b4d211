"""The context menu end to end: the shell's own set-up on the real backend (shell_probe's "shell"
mode), real right-clicks with xdotool on the test site's context page, and the menu read back from
WebKit's context-menu signal after the shell has changed it (the probe reports it instead of
showing it). WebKit's developer extras are on, so WebKit offers "Inspect Element" everywhere and
the shell must take it out; the recording default handler of test_popups stands in for the
user's browser."""

from __future__ import annotations

import json
import re

from tests.support.browser import RecordingBrowser
from tests.support.desktop import log_line, wait_until
from tests.support.e2e import WINDOW_TIMEOUT, DesktopTestCase, connect_warning, probe_binary

TIMEOUT = 20.0
LINK = "https://elsewhere.example/shared/doc?token=secret"
# Where the page's zones are, in window coordinates (the menu bar above the page included).
ON_LINK = (200, 90)
ON_IMAGE = (600, 90)
ON_FIELD = (200, 290)
ON_WORDS = (100, 490)
ON_PAGE = (750, 300)
# What no menu of the shell shows: windows that skip the pop-up policy, WebKit's own history and
# Reload, the inspector, loading a link in place.
NEVER = {"open-link-in-new-window", "open-image-in-new-window", "open-frame-in-new-window",
         "open-video-in-new-window", "open-audio-in-new-window", "go-back", "go-forward", "reload",
         "inspect-element", "open-link"}


class ContextMenu(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.site = self.start_site()
        self.browser = RecordingBrowser(self.desktop)

    def start(self, url: str, menu: str = "1"):
        self.shell = self.desktop.launch(
            ["shell"], {"TESSARY_DESKTOP_URL": url, "TESSARY_TEST_CONTEXT_MENU": menu,
                        "TESSARY_TEST_DEVELOPER_EXTRAS": "1"},
            binary=probe_binary(), stdin=True)
        self.shells.append(self.shell)
        self.main = self.shell.wait_for_window(timeout=WINDOW_TIMEOUT)

    def send(self, line: str):
        self.shell.send(line)
        self.shell.wait_for_log(re.escape("done " + line) + "$", timeout=TIMEOUT)

    def loaded(self, count: int = 1):
        self.site.wait_for_reports(count, TIMEOUT, lambda r: r.get("page") == "context" and r.get("event") == "load")

    def menu_at(self, spot: tuple[int, int], window: int = 0, title: str = "Tessary") -> list[str]:
        """Right-clicks the window (the main one by default) at `spot` and returns the menu the
        shell left."""
        start = len(self.shell.lines)
        self.desktop.run(["xdotool", "mousemove", "--window", str(window or self.main), str(spot[0]), str(spot[1]),
                          "click", "3"])
        found = self.shell.wait_for_log(r"^context-menu (\{.*\})$", timeout=TIMEOUT, start=start)
        menu = json.loads(found.group(1))
        self.assertEqual(menu["window"], title)
        items = menu["items"]
        self.assertEqual(set(items) & NEVER, set(), items)
        self.assertNotIn("no-action", (items[:1] + items[-1:]), items)  # a separator
        return items

    def opened_urls(self) -> list[str]:
        return self.browser.opened_urls()

    def test_site_page_menus_keep_editing_copying_links_and_images(self):
        self.start(self.site.url("/context.html"))
        self.loaded()

        # The plain page: history and Reload, the shell's own; a first page has no history yet.
        page = self.menu_at(ON_PAGE)
        self.assertEqual([i for i in page if i.startswith("shell:")],
                         ["shell:back (disabled)", "shell:forward (disabled)", "shell:reload"])

        link = self.menu_at(ON_LINK)
        # The browser item in the place of the new window (the link's first item).
        self.assertEqual(link[:3], ["shell:open-link-in-browser", "download-link-to-disk", "copy-link-to-clipboard"])

        image = self.menu_at(ON_IMAGE)
        for kept in ("download-image-to-disk", "copy-image-to-clipboard", "copy-image-url-to-clipboard"):
            self.assertIn(kept, image)

        field = self.menu_at(ON_FIELD)
        for kept in ("cut", "copy", "paste", "delete", "select-all"):
            self.assertIn(kept, field)

        # Once there is a page to go back to, Back is there to choose.
        self.send("eval location.assign('/context.html?second')")
        self.loaded(2)
        self.assertIn("shell:back", self.menu_at(ON_PAGE))

        # A word selected as a user does it: a double click.
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.main), str(ON_WORDS[0]), str(ON_WORDS[1]),
                          "click", "--repeat", "2", "1"])
        self.send("eval window.__reportSelection()")
        self.site.wait_for_reports(1, TIMEOUT, lambda r: r.get("selection") == "Words")
        self.assertIn("copy", self.menu_at(ON_WORDS))

    def test_open_link_in_browser_hands_the_link_to_the_browser(self):
        self.start(self.site.url("/context.html"))
        self.loaded()
        self.assertIn("shell:open-link-in-browser", self.menu_at(ON_LINK))
        self.send("context-item open-link-in-browser")
        wait_until(lambda: self.opened_urls() == [LINK], TIMEOUT, "the link in the browser",
                   lambda: self.shell.output_tail())
        self.shell.wait_for_log(log_line("info", "tessary_desktop_lib::popups", re.escape(
            "context menu -> system browser: https://elsewhere.example/shared/doc") + "$"), timeout=TIMEOUT)
        # The page stayed where it was: no new window, no navigation.
        self.assertEqual(len(self.shell.windows(None, visible_only=True)), 1)

    def test_download_linked_file_goes_through_the_downloads(self):
        folder = self.desktop.home / "Test Downloads"
        (self.desktop.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Test Downloads"\n')
        # The menu is shown for real this time, and used with the keyboard.
        self.start(self.site.url("/context.html"), menu="show")
        self.loaded()
        self.send("eval document.getElementById('link').href = '/file/notes.txt?body=saved+from+the+menu'")
        self.desktop.activate(self.main)
        link = self.menu_at(ON_LINK)
        self.assertEqual(link[1], "download-link-to-disk")
        self.desktop.run(["xdotool", "key", "Down", "Down", "Return"])
        self.shell.wait_for_log(log_line("info", "tessary_desktop_lib::downloads", r"download finished: .+$"),
                                timeout=TIMEOUT)
        wait_until(lambda: (folder / "notes.txt").is_file(), 10, "the file under its name")
        self.assertEqual((folder / "notes.txt").read_text(), "saved from the menu")
        self.assertEqual(self.opened_urls(), [])

    def test_a_link_to_a_local_file_offers_no_download(self):
        self.start(self.site.url("/context.html"))
        self.loaded()
        # The same link, first to the site's file, then to files of the disk.
        self.send("eval document.getElementById('link').href = '/file/notes.txt?body=x'")
        self.assertIn("download-link-to-disk", self.menu_at(ON_LINK))
        for local in ("file:///etc/passwd", "file:///dev/zero"):
            self.send(f"eval document.getElementById('link').href = '{local}'")
            link = self.menu_at(ON_LINK)
            self.assertNotIn("download-link-to-disk", link)
            self.assertIn("copy-link-to-clipboard", link)  # its address may still be copied

    def test_reload_goes_through_the_connect_loop(self):
        self.start(self.site.url("/context.html"))
        self.loaded()
        probes = len(self.site.requests_for("/robots.txt"))
        self.assertIn("shell:reload", self.menu_at(ON_PAGE))
        self.send("context-item reload")
        # The site is probed first, then the page loads again.
        self.site.wait_for_requests("/robots.txt", probes + 1, TIMEOUT)
        self.loaded(2)

    def test_popups_get_the_same_menu(self):
        self.start(self.site.url("/context.html"))
        self.loaded()
        # The site's own host: an in-app pop-up, whose title follows its page.
        self.send("eval window.open(location.href)")
        self.loaded(2)
        popup = self.shell.wait_for_window("^Context menu test \u2013 ", timeout=WINDOW_TIMEOUT)
        self.desktop.activate(popup)
        link = self.menu_at(ON_LINK, popup, "Context menu test \u2013 127.0.0.1")
        self.assertEqual(link[:3], ["shell:open-link-in-browser", "download-link-to-disk", "copy-link-to-clipboard"])
        page = self.menu_at(ON_PAGE, popup, "Context menu test \u2013 127.0.0.1")
        self.assertEqual([i.removesuffix(" (disabled)") for i in page if i.startswith("shell:")],
                         ["shell:back", "shell:forward", "shell:reload"])
        # Its Reload reloads the pop-up's page.
        self.send("context-item reload")
        self.loaded(3)

    def test_connect_page_has_no_history(self):
        url = self.unreachable_url()
        self.start(url)
        self.shell.wait_for_log(connect_warning(re.sub(r"/chat$", "", url)), timeout=TIMEOUT)
        page = self.menu_at(ON_PAGE)
        self.assertIn("shell:reload", page)
        self.assertNotIn("shell:back", page)
        self.assertNotIn("shell:forward", page)
