"""End-to-end tests of the desktop's proxy settings: the shell's own requests (the connect
probe here) go through the proxy GNOME's settings name, as the web view's do, unless no_proxy or
the settings' ignored hosts keep a host direct; a proxy that wants credentials is named as the
reason, and the credentials never reach the log.

The settings live in the test's own keyfile GSettings backend (GSETTINGS_BACKEND=keyfile under
the test's XDG_CONFIG_HOME); GIO picks glib-networking's GNOME resolver in a GNOME session. The
site's host name is one only the test proxy (tests/support/http_proxy.py) knows.

Run from the project root:  TESSARY_BIN=build/tessary python3 -m unittest tests.e2e.test_proxy
"""

import sys
import unittest
from pathlib import Path
from typing import Optional, Sequence

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.support.e2e import (WINDOW_TIMEOUT, DesktopTestCase, connect_warning,  # noqa: E402
                               page_loaded)
from tests.support.http_proxy import TestProxy  # noqa: E402

# Resolved by the test proxy alone: sent anywhere else, the probe cannot even start.
PROXIED_HOST = "chat.proxied.test"
PROXIED_ORIGIN = f"http://{PROXIED_HOST}"
UNREACHABLE = r"unreachable: "

# The desktop's session as the GNOME resolver needs it, and no proxy from the environment
# (libcurl would take that one instead).
SESSION = {
    "GSETTINGS_BACKEND": "keyfile",
    "XDG_CURRENT_DESKTOP": "GNOME",
    "GIO_USE_PROXY_RESOLVER": "gnome",
    **{name: None for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                               "ALL_PROXY", "no_proxy", "NO_PROXY")},
}


def gvariant_text(text: str) -> str:
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


class ProxyTestCase(DesktopTestCase):
    def start_proxy(self, routes: dict, **options) -> TestProxy:
        proxy = TestProxy(routes, **options).start()
        self.addCleanup(proxy.stop)
        return proxy

    def set_desktop_proxy(self, port: int, ignore_hosts: Optional[Sequence[str]] = None,
                          credentials: Optional[tuple[str, str]] = None):
        """Writes GNOME's proxy settings (org.gnome.system.proxy) for a manual http proxy on
        127.0.0.1:`port`; `ignore_hosts` None keeps the schema's default (localhost,
        127.0.0.0/8, ::1)."""
        lines = ["[system/proxy]", "mode='manual'"]
        if ignore_hosts is not None:
            listed = ", ".join(gvariant_text(h) for h in ignore_hosts)
            lines.append(f"ignore-hosts=[{listed}]" if ignore_hosts else "ignore-hosts=@as []")
        lines += ["", "[system/proxy/http]", "host='127.0.0.1'", f"port={port}"]
        if credentials:
            user, password = credentials
            lines += ["use-authentication=true", f"authentication-user={gvariant_text(user)}",
                      f"authentication-password={gvariant_text(password)}"]
        keyfile = self.desktop.config_home / "glib-2.0" / "settings" / "keyfile"
        keyfile.parent.mkdir(parents=True, exist_ok=True)
        keyfile.write_text("\n".join(lines) + "\n")


class DesktopProxyTest(ProxyTestCase):
    def test_probe_and_page_go_through_the_desktops_proxy(self):
        site = self.start_site()
        proxy = self.start_proxy({PROXIED_HOST: site.port})
        self.set_desktop_proxy(proxy.port)
        shell = self.launch(PROXIED_ORIGIN + "/chat", **SESSION)
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)

        probe = proxy.wait_for_request("/robots.txt", timeout=15)
        self.assertEqual(probe.url, PROXIED_ORIGIN + "/robots.txt")
        site.wait_for_request("/robots.txt", timeout=5)
        # Only a probe that passed sends the window to the site.
        site.wait_for_request("/chat", timeout=15)
        shell.wait_for_log(page_loaded(PROXIED_ORIGIN + "/chat"), timeout=15)
        self.assertEqual(shell.find_logs(UNREACHABLE), [])

    def test_credentials_reach_the_proxy_and_never_the_log(self):
        user, password = "alice", "s3 cret@desk"
        site = self.start_site()
        proxy = self.start_proxy({PROXIED_HOST: site.port}, credentials=(user, password))
        self.set_desktop_proxy(proxy.port, credentials=(user, password))
        self.log_secrets += [password, "s3%20cret", "s3 cret"]
        shell = self.launch(PROXIED_ORIGIN + "/chat", **SESSION)
        shell.wait_for_window(timeout=WINDOW_TIMEOUT)

        probe = proxy.wait_for_request("/robots.txt", timeout=15)
        self.assertIsNotNone(probe.authorization, "the probe carried no credentials")
        site.wait_for_request("/robots.txt", timeout=5)
        # The window is sent to the site only once the probe has passed.
        proxy.wait_for_request("/chat", timeout=15)
        self.assertEqual(shell.find_logs(UNREACHABLE), [])

    def test_a_proxy_that_wants_credentials_is_named_as_the_reason(self):
        site = self.start_site()
        proxy = self.start_proxy({PROXIED_HOST: site.port}, credentials=("alice", "the right one"))
        for given in (None, ("alice", "not-it-at-all")):
            with self.subTest(credentials=given):
                self.set_desktop_proxy(proxy.port, credentials=given)
                if given:
                    self.log_secrets.append(given[1])
                shell = self.launch(PROXIED_ORIGIN + "/chat", **SESSION)
                try:
                    shell.wait_for_log(connect_warning(PROXIED_ORIGIN, "proxy requires authentication"),
                                       timeout=WINDOW_TIMEOUT)
                    self.assertEqual(site.requests_for("/robots.txt"), [])
                    self.assertEqual(site.requests_for("/chat"), [])
                finally:
                    shell.terminate()  # the next case needs the single instance gone


class DirectHostTest(ProxyTestCase):
    """A host that no_proxy or the settings' ignored hosts cover is probed direct; through the
    proxy the probe would be refused (407 for "/robots.txt") and the site never opened."""

    CASES = [
        # ignored hosts in the desktop's settings, the environment's no_proxy
        ("no_proxy", [], "127.0.0.1"),
        ("ignore-hosts", ["127.0.0.0/8"], None),
    ]

    def test_covered_host_is_probed_direct(self):
        for what, ignore_hosts, no_proxy in self.CASES:
            with self.subTest(what):
                site = self.start_site()
                proxy = self.start_proxy({"127.0.0.1": site.port}, refused_paths=("/robots.txt",))
                self.set_desktop_proxy(proxy.port, ignore_hosts=ignore_hosts)
                shell = self.launch(site.url("/chat"), **{**SESSION, "no_proxy": no_proxy})
                try:
                    site.wait_for_request("/robots.txt", timeout=WINDOW_TIMEOUT)
                    shell.wait_for_log(page_loaded(site.url("/chat")), timeout=15)
                    self.assertEqual(proxy.requests_for("/robots.txt"), [])
                    self.assertEqual(shell.find_logs(UNREACHABLE), [])
                finally:
                    shell.terminate()


if __name__ == "__main__":
    unittest.main()
