"""Pop-ups and page scripts end to end: the shell's own set-up on the real backend
(shell_probe's "shell" mode, driven by evaluating the test site's opener functions in the main
window), the test site on 127.0.0.1 as the site, and a recording default handler registered in
the test desktop's private XDG directories standing in for the user's browser."""

from __future__ import annotations

import json
import os
import re
from typing import Optional

from tests.support.browser import RecordingBrowser
from tests.support.desktop import log_line, wait_until
from tests.support.e2e import SCREENSHOTS, DesktopTestCase, WINDOW_TIMEOUT, probe_binary

POPUPS = "tessary_desktop_lib::popups"
TIMEOUT = 20.0


def popup_line(message: str, level: str = "info") -> str:
    return log_line(level, POPUPS, re.escape(message) + "$")


class Popups(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.site = self.start_site()
        # Registered for every scheme and file type, so it sees whatever the shell hands on.
        self.browser = RecordingBrowser(self.desktop)

    # Set-up helpers ------------------------------------------------------------------------

    def opened_urls(self) -> list[str]:
        return self.browser.opened_urls()

    def start(self, page: str = "/opener.html"):
        self.shell = self.desktop.launch(["shell"], {"TESSARY_DESKTOP_URL": self.site.url(page)},
                                         binary=probe_binary(), stdin=True)
        self.shells.append(self.shell)
        self.site.wait_for_request(page.split("?")[0], timeout=WINDOW_TIMEOUT)
        self.shell.wait_for_log(re.escape("page loaded: http://127.0.0.1" + page.split("?")[0]),
                                timeout=WINDOW_TIMEOUT)

    def run_js(self, script: str):
        self.shell.send("eval " + script)
        self.shell.wait_for_log(re.escape("done eval " + script) + "$", timeout=TIMEOUT)

    def call(self, function: str, *args):
        self.run_js(f"window.{function}({', '.join(json.dumps(a) for a in args)})")

    def opener_report(self, name: str, action: str) -> dict:
        return self.site.wait_for_reports(
            1, TIMEOUT, lambda r: r.get("page") == "opener" and r.get("name") == name
            and r.get("action") == action)[-1]

    def popup_report(self, name: str, event: str, **values) -> dict:
        return self.site.wait_for_reports(
            1, TIMEOUT, lambda r: r.get("page") == "popup" and r.get("name") == name
            and r.get("event") == event and all(r.get(k) == v for k, v in values.items()))[-1]

    def popup_page(self, name: str, title: Optional[str] = None) -> str:
        query = f"name={name}" + (f"&title={title}" if title else "")
        return self.site.url(f"/popup.html?{query}")

    def modified_click(self, href: str, key: str):
        """Points the opener's plain link at `href` and clicks it with `key` held, for real."""
        self.call("__aim", href)
        main = self.shell.wait_for_window("^Tessary$")
        self.desktop.activate(main)
        self.desktop.run(["xdotool", "mousemove", "--window", str(main), "60", "40",
                          "keydown", key, "click", "1", "keyup", key])

    def window_titled(self, title: str, host: str = "127.0.0.1") -> int:
        """The pop-up whose page has this title, on this host: its window says both."""
        return self.shell.wait_for_window(f"^{re.escape(title)} \u2013 {re.escape(host)}$", timeout=WINDOW_TIMEOUT)

    def window_gone(self, title: str, host: str = "127.0.0.1"):
        wait_until(lambda: not self.shell.windows(f"^{re.escape(title)} \u2013 {re.escape(host)}$"), TIMEOUT,
                   f"the window titled {title!r} to go", lambda: self.shell.output_tail())

    # Tests ---------------------------------------------------------------------------------

    def test_in_app_popups_are_numbered_follow_their_titles_and_close(self):
        self.start()
        # The site's host, a sub-domain of an allowed domain, and no URL at all.
        self.call("__open", "site", self.popup_page("site", "First title"))
        self.shell.wait_for_log(popup_line(
            "window.open -> in-app popup: http://127.0.0.1/popup.html"), timeout=TIMEOUT)
        self.assertTrue(self.opener_report("site", "open")["gotWindow"])
        self.call("__open", "partner", "https://auth.example.firebaseapp.com/__/auth?x=1")
        self.shell.wait_for_log(popup_line(
            "window.open -> in-app popup: https://auth.example.firebaseapp.com/__/auth"), timeout=TIMEOUT)
        self.assertTrue(self.opener_report("partner", "open")["gotWindow"])
        self.call("__open", "blank")
        self.shell.wait_for_log(popup_line("window.open -> in-app popup: about://blank"), timeout=TIMEOUT)
        self.assertTrue(self.opener_report("blank", "open")["gotWindow"])

        # "popup-0" is the site's page: it has its opener, and its title follows the page.
        loaded = self.popup_report("site", "load")
        self.assertEqual(("First title", True), (loaded["title"], loaded["hasOpener"]))
        self.window_titled("First title")
        self.call("__post", "site", {"title": "Second title"})
        self.window_titled("Second title")

        # close() on the handle closes it; nothing is loaded from the sentinel host.
        self.call("__close", "site")
        self.assertIsNone(self.opener_report("site", "close")["error"])
        self.shell.wait_for_log(popup_line("popup-0: window.close()"), timeout=TIMEOUT)
        self.window_gone("Second title")
        self.call("__isClosed", "site")
        self.assertTrue(self.opener_report("site", "closed?")["closed"])
        # close() on a handle whose pop-up is gone throws nothing and closes nothing else.
        self.call("__close", "site")
        wait_until(lambda: len([r for r in self.site.reports if r.get("name") == "site"
                                and r.get("action") == "close"]) == 2, TIMEOUT, "the second close")
        self.assertTrue(all(r["error"] is None for r in self.site.reports if r.get("action") == "close"))
        self.assertEqual(1, len(self.shell.find_logs(re.escape("window.close()"))))

        # The labels went to the three requests in order.
        self.assertEqual(["popup-0"], [m.group(1) for m in self.shell.find_logs(r"(popup-\d+): window\.close")])
        self.call("__close", "partner")
        self.shell.wait_for_log(popup_line("popup-1: window.close()"), timeout=TIMEOUT)
        self.call("__close", "blank")
        self.shell.wait_for_log(popup_line("popup-2: window.close()"), timeout=TIMEOUT)
        self.assertEqual([], [r for r in self.site.reports if r.get("event") == "beforeunload"])

    def test_a_popups_own_window_close_closes_it(self):
        self.start()
        self.call("__open", "own", self.popup_page("own", "Closes itself"))
        self.window_titled("Closes itself")
        self.popup_report("own", "load")
        self.call("__post", "own", "close")
        self.shell.wait_for_log(popup_line("popup-0: window.close()"), timeout=TIMEOUT)
        self.window_gone("Closes itself")
        self.call("__isClosed", "own")
        self.assertTrue(self.opener_report("own", "closed?")["closed"])
        # The navigation to the sentinel was cancelled: the page never started to unload.
        self.assertEqual([], [r for r in self.site.reports if r.get("event") == "beforeunload"])

    def test_a_failed_build_uses_up_its_number(self):
        self.start()
        self.shell.send("occupy popup-1")
        self.shell.wait_for_log("^done occupy popup-1$", timeout=TIMEOUT)
        for name in ("a", "b", "c"):
            self.call("__open", name, self.popup_page(name, f"Pop-up {name}"))
            self.opener_report(name, "open")
        self.shell.wait_for_log(popup_line(
            "could not create popup for http://127.0.0.1/popup.html: a window labelled popup-1 already exists",
            "warning"), timeout=TIMEOUT)
        got = {name: self.opener_report(name, "open")["gotWindow"] for name in ("a", "b", "c")}
        self.assertEqual({"a": True, "b": False, "c": True}, got)
        self.window_titled("Pop-up a")
        self.window_titled("Pop-up c")
        self.call("__close", "c")
        self.shell.wait_for_log(popup_line("popup-2: window.close()"), timeout=TIMEOUT)
        self.window_gone("Pop-up c")

    def test_other_urls_go_to_the_default_handler_and_the_page_gets_no_window(self):
        self.start()
        outbound = {
            "look-alike": "https://eviltessary.app/sign-in",
            "google-parent": "https://google.com/",
            "outbound": "https://user:secret@example.com:8443/article?ref=mail#top",
            # Some mail clients attach the local file an "attach" field names: it never arrives.
            "mail": "mailto:help@example.com?subject=Hi&attach=/etc/passwd&Attachment=%2Fetc%2Fshadow",
        }
        handed_on = {**outbound, "mail": "mailto:help@example.com?subject=Hi"}
        for name, url in outbound.items():
            self.call("__open", name, url)
            self.assertFalse(self.opener_report(name, "open")["gotWindow"], name)
        wait_until(lambda: sorted(self.opened_urls()) == sorted(handed_on.values()), TIMEOUT,
                   "the default handler to receive the outbound URLs",
                   lambda: f"opened: {self.opened_urls()}\n" + self.shell.output_tail())
        self.shell.wait_for_log(popup_line("window.open -> system browser: https://example.com/article"))
        self.shell.wait_for_log(popup_line("window.open -> system browser: https://eviltessary.app/sign-in"))
        # A URL without a host is all content (here an address): the log shows its scheme alone.
        self.shell.wait_for_log(popup_line("window.open -> system browser: mailto:"))

        # Schemes that must not leave the shell reach no handler; the page gets no window.
        local = self.desktop.root / "local.html"
        local.write_text("<title>local</title>")
        refused = {"data": "data:text/html,<title>data</title>", "file": local.as_uri()}
        for name, url in refused.items():
            self.call("__open", name, url)
            self.assertFalse(self.opener_report(name, "open")["gotWindow"], name)
        # Links that ask for a new browsing context follow the same policy: a target of "_blank"
        # and a Control- or Shift-click.
        self.call("__click", "blank", "https://example.org/by-blank-link")
        self.modified_click("https://example.org/by-control-click", "ctrl")
        self.modified_click("https://example.org/by-shift-click", "shift")
        expected = sorted([*handed_on.values(), "https://example.org/by-blank-link",
                           "https://example.org/by-control-click", "https://example.org/by-shift-click"])
        wait_until(lambda: sorted(self.opened_urls()) == expected, TIMEOUT,
                   "the default handler to receive the links",
                   lambda: f"opened: {self.opened_urls()}\n" + self.shell.output_tail())
        for name in ("data", "file"):
            self.assertTrue(self.shell.find_logs(re.escape(f"could not open {name}:")) or
                            not self.shell.find_logs(re.escape(f"system browser: {name}:")), name)
        self.assertFalse(any(u.startswith(("data:", "file:")) for u in self.opened_urls()))
        # The page stayed where it was, and no window opened for any of them.
        self.assertEqual([], self.shell.find_logs("in-app popup"))
        self.call("__where", "after")
        self.assertEqual("/opener.html", self.opener_report("after", "where")["path"])
        self.assertEqual(1, len(self.shell.windows(None, visible_only=True)))
        # The log shows scheme, host and path only (the driver's own echo is not the log).
        for secret in ("secret", "8443", "ref=mail", "#top"):
            self.assertEqual([], self.shell.find_logs(r"^\d{4}-\d\d-\d\d .*" + re.escape(secret)), secret)

    def test_a_popup_takes_the_size_and_position_its_page_asked_for(self):
        self.start()
        self.call("__open", "sized", self.popup_page("sized", "Sized"), "width=420,height=310,left=150,top=120")
        window = self.window_titled("Sized")
        geometry = wait_until(lambda: (g := self.desktop.geometry(window)).size == (420, 310) and g, TIMEOUT,
                              "the requested size", lambda: str(self.desktop.geometry(window)))
        # The window manager may add its frame around the requested position.
        self.assertLessEqual(abs(geometry.x - 150), 40, geometry)
        self.assertLessEqual(abs(geometry.y - 120), 40, geometry)

    def test_a_popup_without_a_position_opens_centred_over_the_main_window(self):
        self.start()
        main = self.shell.wait_for_window("^Tessary$")
        # Away from where a window manager puts a new window by itself (the top-left corner).
        self.desktop.move_resize(main, 500, 300, 1000, 700)
        wait_until(lambda: (g := self.desktop.geometry(main)).size == (1000, 700) and abs(g.x - 500) <= 40 and g,
                   TIMEOUT, "the main window in its new place", lambda: str(self.desktop.geometry(main)))
        self.call("__open", "centred", self.popup_page("centred", "Sign in"))
        popup = self.window_titled("Sign in")
        shot = SCREENSHOTS / "popup-centred.png"
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        self.desktop.screenshot(shot)
        outer = self.desktop.geometry(main)
        inner = wait_until(lambda: (g := self.desktop.geometry(popup)).size == (800, 600) and g, TIMEOUT,
                           "the pop-up's size", lambda: str(self.desktop.geometry(popup)))
        # Frames drawn by the window manager shift either window by a few pixels.
        self.assertLessEqual(abs((inner.x + inner.width / 2) - (outer.x + outer.width / 2)), 40, (outer, inner))
        self.assertLessEqual(abs((inner.y + inner.height / 2) - (outer.y + outer.height / 2)), 40, (outer, inner))

    def test_links_with_a_target_open_allowed_hosts_in_the_app(self):
        self.start()
        self.call("__click", "blank", self.popup_page("linked", "Linked page"))
        self.shell.wait_for_log(popup_line("window.open -> in-app popup: http://127.0.0.1/popup.html"),
                                timeout=TIMEOUT)
        self.window_titled("Linked page")
        self.modified_click(self.popup_page("ctrl", "Control-clicked"), "ctrl")
        self.window_titled("Control-clicked")
        self.modified_click(self.popup_page("shift", "Shift-clicked"), "shift")
        self.window_titled("Shift-clicked")
        self.call("__where", "after")
        self.assertEqual("/opener.html", self.opener_report("after", "where")["path"])
        self.assertEqual([], self.opened_urls())


class UploadBodies(DesktopTestCase):
    """The upload body copier in the real `tessary` binary's main window."""

    def test_uploads_reach_the_server_whole(self):
        site = self.start_site()
        self.launch(site.url("/uploads.html"))
        reports = site.wait_for_reports(1, 60.0, lambda r: r.get("page") == "uploads" and r.get("done"))
        by_case = {}
        for report in site.reports:
            if report.get("page") == "uploads" and "case" in report:
                by_case.setdefault(report["case"], {}).update(report)
        uploads = {u.case: u for u in site.uploads}

        expected_parts = [("first", None, None, b"one"),
                          ("attachment", "notes.txt", "text/plain", "file body \u00e9\n".encode()),
                          ("second", None, None, b"two & more")]
        for case in ("xhr-form", "fetch-form"):
            with self.subTest(case=case):
                self.assertEqual(200, by_case[case]["status"])
                self.assertTrue(uploads[case].content_type.startswith("multipart/form-data; boundary="))
                self.assertEqual(expected_parts, uploads[case].parts())
        # The copy is made before the request starts: send returned with the request still
        # waiting in the OPENED state.
        self.assertEqual((False, 1), (by_case["xhr-form"]["startedWhenSendReturned"],
                                      by_case["xhr-form"]["stateWhenSendReturned"]))
        # A text body is handed on at once, untouched.
        self.assertTrue(by_case["xhr-text"]["startedWhenSendReturned"])
        self.assertEqual(b"plain text body, untouched", uploads["xhr-text"].body)
        self.assertTrue(uploads["xhr-text"].content_type.startswith("text/plain"))
        self.assertEqual((b"blob body", "application/x-tessary-test"),
                         (uploads["fetch-blob"].body, uploads["fetch-blob"].content_type))
        # A Blob that cannot be read rejects the fetch, and nothing is sent.
        self.assertEqual("rejected", by_case["fetch-unreadable"]["outcome"])
        self.assertIn("the file is gone", by_case["fetch-unreadable"]["message"])
        self.assertNotIn("fetch-unreadable", uploads)
        del reports
