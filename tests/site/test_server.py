"""Checks of the test site itself: the end-to-end tests rely on every control and log here,
so a broken server must fail here first, not as a puzzling shell failure."""

import http.client
import json
import socket
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.site.server import TestSite, WaitTimeout  # noqa: E402


def fetch(url, method="GET", body=None, headers=None, timeout=5):
    request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, dict(answer.headers.items()), answer.read()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers.items()), error.read()


class TestSiteServer(unittest.TestCase):
    def setUp(self):
        self.site = TestSite().start()
        self.addCleanup(self.site.stop)

    def test_pages_and_headers(self):
        cases = [
            ("/chat", 200, b"Tessary test site"),
            ("/chat?q=hello", 200, b"Tessary test site"),
            ("/hooked/chat", 200, b"__tessaryDesktop"),
            ("/bridge.html", 200, b"__runBridgeCalls"),
            ("/frame.html?src=x", 200, b"iframe"),
            ("/bridge.js", 200, b"window_toggle_maximize"),
            ("/robots.txt", 200, b"User-agent"),
            ("/nothing-here", 404, b""),
            ("/../server.py", 404, b""),
        ]
        for path, status, snippet in cases:
            with self.subTest(path=path):
                got, headers, body = fetch(self.site.url(path))
                self.assertEqual(got, status)
                self.assertEqual(headers.get("Cache-Control"), "no-store")
                self.assertIn(snippet, body)
        self.assertEqual([p for _, p, _ in self.site.requests], [c[0] for c in cases])

    def test_extra_pages_come_first_and_stay_inside_their_folder(self):
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            folder = Path(root, "extra")
            folder.mkdir()
            (folder / "own.html").write_text("extra page")
            (folder / "bridge.html").write_text("the extra folder's bridge page")
            Path(root, "outside.html").write_text("outside the folder")
            with TestSite(extra_pages=(folder,)) as site:
                cases = [
                    ("/own.html", 200, b"extra page"),
                    ("/bridge.html", 200, b"the extra folder's bridge page"),
                    ("/report.js", 200, b"__testReport"),  # the site's own pages still answer
                    ("/../outside.html", 404, b""),
                    ("/%2e%2e/outside.html", 404, b""),
                ]
                for path, status, snippet in cases:
                    with self.subTest(path=path):
                        got, _, body = fetch(site.url(path))
                        self.assertEqual(got, status)
                        self.assertIn(snippet, body)

    def test_robots_status_from_python_and_from_control(self):
        for status in (404, 502, 200):
            with self.subTest(status=status, via="python"):
                self.site.configure(robots_status=status)
                self.assertEqual(fetch(self.site.url("/robots.txt"))[0], status)
            with self.subTest(status=status, via="control"):
                self.site.configure(robots_status=200)
                got, _, body = fetch(self.site.url("/__control"), "POST",
                                     json.dumps({"robots_status": status}).encode())
                self.assertEqual(got, 200)
                self.assertEqual(json.loads(body)["robots_status"], status)
                self.assertEqual(fetch(self.site.url("/robots.txt"))[0], status)

    def test_bad_control_requests_are_refused(self):
        for body in (b"{", b'{"robots_mode": "sideways"}', b'{"robots_status": 42}',
                     b'{"colour": 1}'):
            with self.subTest(body=body):
                self.assertEqual(fetch(self.site.url("/__control"), "POST", body)[0], 400)
        self.assertEqual(self.site.controls(), {"robots_status": 200, "robots_mode": "normal"})

    def test_reports_with_cors(self):
        got, headers, _ = fetch(self.site.url("/report"), "OPTIONS", headers={
            "Origin": "tessary://localhost", "Access-Control-Request-Method": "POST",
            "Access-Control-Request-Headers": "content-type"})
        self.assertEqual(got, 204)
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), "*")
        self.assertIn("POST", headers.get("Access-Control-Allow-Methods"))

        def post_later():
            time.sleep(0.2)
            fetch(self.site.url("/report"), "POST", b'{"page": "chat", "path": "/chat"}')
        threading.Thread(target=post_later).start()
        reports = self.site.wait_for_reports(1, timeout=5)
        self.assertEqual(reports, [{"page": "chat", "path": "/chat"}])

        got, headers, _ = fetch(self.site.url("/report"), "POST", b'{"page": "x"}')
        self.assertEqual((got, headers.get("Access-Control-Allow-Origin")), (204, "*"))
        self.assertEqual(fetch(self.site.url("/report"), "POST", b"not json")[0], 400)
        self.assertEqual(len(self.site.wait_for_reports(1, 1, lambda r: r["page"] == "x")), 1)

    def test_waits_fail_at_their_deadline(self):
        started = time.monotonic()
        with self.assertRaises(WaitTimeout):
            self.site.wait_for_request("/never", timeout=0.3)
        with self.assertRaises(WaitTimeout):
            self.site.wait_for_reports(1, timeout=0.3)
        self.assertLess(time.monotonic() - started, 5)

    def test_query_matching(self):
        fetch(self.site.url("/chat?q=1"))
        self.assertEqual(self.site.wait_for_request("/chat").path, "/chat?q=1")
        self.assertEqual(self.site.wait_for_request("/chat?q=1").path, "/chat?q=1")
        with self.assertRaises(WaitTimeout):
            self.site.wait_for_request("/chat?q=2", timeout=0.2)

    def test_hang_blocks_neither_other_requests_nor_stop(self):
        self.site.configure(robots_mode="hang")
        connection = socket.create_connection(("127.0.0.1", self.site.port), timeout=5)
        self.addCleanup(connection.close)
        connection.sendall(b"GET /robots.txt HTTP/1.1\r\nHost: x\r\n\r\n")
        self.site.wait_for_request("/robots.txt", timeout=5)
        self.assertEqual(fetch(self.site.url("/chat"))[0], 200)
        connection.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            connection.recv(1)
        started = time.monotonic()
        self.site.stop()
        self.assertLess(time.monotonic() - started, 5)
        connection.settimeout(5)
        self.assertEqual(connection.recv(1), b"")  # closed by stop(), not answered

    def test_endless_body_streams_until_the_client_leaves(self):
        self.site.configure(robots_mode="endless")
        connection = http.client.HTTPConnection("127.0.0.1", self.site.port, timeout=5)
        connection.request("GET", "/robots.txt")
        answer = connection.getresponse()
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.getheader("Cache-Control"), "no-store")
        received = 0
        while received < 256 * 1024:
            chunk = answer.read(65536)
            self.assertTrue(chunk, "the endless body ended")
            received += len(chunk)
        connection.close()
        self.assertEqual(fetch(self.site.url("/chat"))[0], 200)

    def test_slow_attachment_sends_its_length_in_chunks_and_ends_when_the_client_leaves(self):
        status, headers, body = fetch(self.site.url("/slow/all%20of%20it.bin?size=3000&chunk=1000&pause=10"))
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Length"], "3000")
        self.assertEqual(headers["Content-Disposition"], "attachment; filename*=UTF-8''all%20of%20it.bin")
        self.assertEqual(body, b"\0" * 3000)
        self.assertEqual(self.site.wait_for_slow_end("all of it.bin"), 3000)

        # A client that hangs up after the first chunk ends the answer long before its end.
        connection = http.client.HTTPConnection("127.0.0.1", self.site.port, timeout=5)
        connection.request("GET", "/slow/left.bin?size=100000000&chunk=1000&pause=50")
        answer = connection.getresponse()
        self.assertEqual(answer.read(1000), b"\0" * 1000)
        answer.close()
        connection.close()
        sent = self.site.wait_for_slow_end("left.bin", timeout=10)
        self.assertLess(sent, 100_000_000)
        # Sizes past the bound are cut to it.
        connection = http.client.HTTPConnection("127.0.0.1", self.site.port, timeout=5)
        connection.request("HEAD", "/slow/huge.bin?size=99999999999")
        self.assertEqual(connection.getresponse().getheader("Content-Length"), str(256 << 20))
        connection.close()

    def test_gates_open_when_the_test_says(self):
        self.assertEqual(fetch(self.site.url("/gate/swap"))[0], 404)
        self.site.open_gate("swap")
        self.assertEqual(fetch(self.site.url("/gate/swap"))[:3:2], (200, b"open\n"))
        self.assertEqual(fetch(self.site.url("/gate/other"))[0], 404)

    def test_a_given_port_and_two_origins(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        with TestSite(port=port) as second:
            self.assertEqual(second.origin, f"http://127.0.0.1:{port}")
            self.assertNotEqual(second.origin, self.site.origin)
            fetch(second.url("/chat"))
            self.assertEqual(len(second.requests), 1)
            self.assertEqual(self.site.requests, [])


if __name__ == "__main__":
    unittest.main()
