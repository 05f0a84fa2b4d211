#!/usr/bin/env python3
"""The local test site: a small threaded HTTP server on 127.0.0.1 that stands in for the
Tessary site in the WebKit and end-to-end tests.

It serves the pages under tests/site/pages/, a chat page on "/chat" (and a variant with the
site's routing hook on "/hooked/..."), records every request it sees, collects the JSON reports
that test pages POST to "/report" and the bodies POSTed to "/upload", streams slow attachments
on "/slow/<name>" (for downloads still under way), holds "/gate/<name>" at 404 until the test
opens it, keeps the answer to the page "/held/<name>" back until the test opens that gate, and lets a test change how "/robots.txt" behaves (status,
a connection that never answers, a body that never ends) from Python or through
POST /__control.

Importable (TestSite) or runnable on its own:
    python3 tests/site/server.py [--port N] [--second-port M]
"""

from __future__ import annotations

import argparse
import email.parser
import email.policy
import json
import mimetypes
import signal
import socket
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Callable, Optional

PAGES = Path(__file__).resolve().parent / "pages"
# The longest "/held/<name>" keeps its answer back when the test never opens the gate.
HELD_LIMIT = 30.0

# How "/robots.txt" answers: a normal response with robots_status, a connection that is
# accepted and never answered, or a 200 head followed by a body that never ends.
ROBOTS_MODES = ("normal", "hang", "endless")


class WaitTimeout(AssertionError):
    """A wait helper ran past its deadline; carries what was seen instead."""


class Request(tuple):
    """One request the site received: unpacks as (method, path, headers); `at` is the
    time.monotonic() of its arrival. `path` keeps the query."""

    def __new__(cls, method: str, path: str, headers: dict, at: float):
        self = super().__new__(cls, (method, path, headers))
        self.at = at
        return self

    method = property(lambda self: self[0])
    path = property(lambda self: self[1])
    headers = property(lambda self: self[2])

    @property
    def bare_path(self) -> str:
        return self[1].split("?", 1)[0]


def _path_matches(request: Request, path: str) -> bool:
    # A pattern with a query must match exactly; one without matches any query.
    return request.path == path if "?" in path else request.bare_path == path


class Upload:
    """One POST /upload as it arrived: `path` (with the query), `headers`, raw `body`."""

    def __init__(self, path: str, headers: dict, body: bytes):
        self.path = path
        self.headers = headers
        self.body = body

    @property
    def case(self) -> str:
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("case", [""])[0]

    @property
    def content_type(self) -> str:
        return next((v for k, v in self.headers.items() if k.lower() == "content-type"), "")

    def parts(self) -> list[tuple[str, Optional[str], Optional[str], bytes]]:
        """A multipart/form-data body as (name, file name, content type, bytes) in order."""
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.content_type.encode() + b"\r\n\r\n" + self.body)
        if not message.is_multipart():
            raise ValueError(f"not a multipart body: {self.content_type!r}")
        parts = []
        for part in message.iter_parts():
            parts.append((part.get_param("name", header="content-disposition"),
                          part.get_filename(),
                          part.get("Content-Type") and part.get_content_type(),
                          part.get_payload(decode=True)))
        return parts


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    # stop() wakes and closes every connection itself; joining handler threads here could wait
    # on a client that never hangs up.
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, address, site: "TestSite"):
        self.site = site
        self.connections: set[socket.socket] = set()
        self.connections_lock = threading.Lock()
        super().__init__(address, _Handler)

    def process_request(self, request, client_address):
        with self.connections_lock:
            self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self.connections_lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def close_connections(self):
        with self.connections_lock:
            connections = list(self.connections)
            self.connections.clear()
        for conn in connections:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        # Clients that hang up mid-answer (the probe never reads a body) are expected.
        if not isinstance(sys.exc_info()[1], (ConnectionError, OSError)):
            super().handle_error(request, client_address)


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TessaryTestSite/1"

    @property
    def site(self) -> "TestSite":
        return self.server.site  # type: ignore[attr-defined]

    def log_message(self, format, *args):  # noqa: A002 (name fixed by the base class)
        if self.site.verbose:
            sys.stderr.write("site %s: %s\n" % (self.site.port, format % args))

    # Request entry points -----------------------------------------------------------------

    def do_GET(self):
        self._record()
        self._route_get(head_only=False)

    def do_HEAD(self):
        self._record()
        self._route_get(head_only=True)

    def do_POST(self):
        self._record()
        body = self._read_body()
        path = self.path.split("?", 1)[0]
        if path == "/report":
            try:
                report = json.loads(body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                self._send(400, b"report is not JSON\n", "text/plain", cors=True)
                return
            self.site._add_report(report)
            self._send(204, b"", None, cors=True)
        elif path == "/upload":
            self.site._add_upload(Upload(self.path, dict(self.headers.items()), body))
            self._send(200, b"stored\n", "text/plain", cors=True)
        elif path == "/__control":
            try:
                self.site.configure(**json.loads(body.decode("utf-8") or "{}"))
            except (UnicodeDecodeError, ValueError, TypeError) as error:
                self._send(400, f"bad control request: {error}\n".encode(), "text/plain")
                return
            self._send_json(self.site.controls())
        else:
            self._send(404, b"not found\n", "text/plain")

    def do_OPTIONS(self):
        # CORS preflight: pages on another origin (a second site, a built-in page on a custom
        # scheme) report here too.
        self._record()
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "POST, GET, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")
        self.send_header("Access-Control-Max-Age", "600")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", "0")
        self.end_headers()

    # Routing ------------------------------------------------------------------------------

    def _route_get(self, head_only: bool):
        path = urllib.parse.unquote(self.path.split("?", 1)[0])
        if path == "/robots.txt":
            self._robots(head_only)
        elif path == "/__control":
            self._send_json(self.site.controls(), head_only=head_only)
        elif path.startswith("/file/"):
            self._download(path[len("/file/"):], head_only)
        elif path.startswith("/slow/"):
            self._slow_download(path[len("/slow/"):], head_only)
        elif path.startswith("/gate/"):
            # A page waits here for the test: 404 until the test opened the gate.
            opened = self.site.gate_open(path[len("/gate/"):])
            self._send(200 if opened else 404, b"open\n" if opened else b"closed\n", "text/plain",
                       cors=True, head_only=head_only)
        elif path.startswith("/held/"):
            # A navigation that stays under way: the answer waits for the test (bounded).
            self.site.wait_for_gate(path[len("/held/"):], HELD_LIMIT)
            self._file(PAGES / "chat.html", head_only)
        elif path == "/chat" or path.startswith("/hooked/"):
            self._file(PAGES / "chat.html", head_only)
        else:
            relative = path.lstrip("/") or "index.html"
            for folder in (*self.site.extra_pages, PAGES):
                target = (folder / relative).resolve()
                if folder in target.parents and target.is_file():
                    self._file(target, head_only)
                    return
            self._send(404, b"not found\n", "text/plain", head_only=head_only)

    def _robots(self, head_only: bool):
        status, mode = self.site.robots_status, self.site.robots_mode
        if mode == "hang":
            # Accepted, read, never answered: only stop() (or the client hanging up) ends it.
            self.close_connection = True
            self.site._stopping.wait()
            return
        if mode == "endless":
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Cache-Control", "no-store")
            self.send_header("Connection", "close")
            self.end_headers()
            if head_only:
                return
            chunk = b"User-agent: *\nDisallow:\n" * 700  # about 16 KiB every 10 ms
            try:
                while not self.site._stopping.wait(0.01):
                    self.wfile.write(chunk)
                    self.wfile.flush()
            except OSError:
                pass  # the client hung up, which is what a probe that reads no body does
            return
        body = b"User-agent: *\nDisallow:\n" if status < 400 else f"status {status}\n".encode()
        self._send(status, body, "text/plain", head_only=head_only)

    def _download(self, name: str, head_only: bool):
        """/file/<name>?body=<text>[&attachment=1]: plain text the browser could show; with
        "attachment" the response asks to be saved under <name> instead."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        body = query.get("body", ["file " + name])[0].encode()
        try:
            self.send_response(200)
        except OSError:
            return
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        if query.get("attachment"):
            quoted = urllib.parse.quote(name)
            self.send_header("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head_only:
            self.wfile.write(body)

    def _slow_download(self, name: str, head_only: bool):
        """/slow/<name>?size=<bytes>&chunk=<bytes>&pause=<ms>: an attachment of `size` bytes (the
        length announced up front, so the client knows its progress), sent `chunk` bytes at a time
        with `pause` ms between chunks; it ends when all is sent, the client hangs up or the site
        stops. Bounded: at most 256 MiB in chunks of at most 1 MiB."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)

        def number(key: str, default: int, limit: int) -> int:
            return max(1, min(int(query.get(key, [default])[0]), limit))

        size = number("size", 8 << 20, 256 << 20)
        chunk = number("chunk", 64 << 10, 1 << 20)
        pause = number("pause", 100, 10_000) / 1000
        self.close_connection = True
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition",
                             f"attachment; filename*=UTF-8''{urllib.parse.quote(name)}")
            self.send_header("Cache-Control", "no-store")
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            if head_only:
                return
            sent = 0
            while sent < size:
                part = min(chunk, size - sent)
                self.wfile.write(b"\0" * part)
                self.wfile.flush()
                sent += part
                self.site._add_slow_progress(name, sent)
                if sent < size and self.site._stopping.wait(pause):
                    return
        except OSError:
            pass  # the client hung up: a cancelled download
        finally:
            self.site._end_slow(name)

    def _file(self, path: Path, head_only: bool):
        content_type = mimetypes.guess_type(path.name)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type.endswith("javascript"):
            content_type += "; charset=utf-8"
        self._send(200, path.read_bytes(), content_type, head_only=head_only)

    # Helpers ------------------------------------------------------------------------------

    def _record(self):
        self.site._add_request(self.command, self.path, dict(self.headers.items()))

    def _read_body(self) -> bytes:
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _send_json(self, value, head_only: bool = False):
        self._send(200, json.dumps(value).encode(), "application/json", head_only=head_only)

    def _send(self, status: int, body: bytes, content_type: Optional[str], cors: bool = False,
              head_only: bool = False):
        try:
            self.send_response(status)
        except OSError:
            return
        if content_type:
            self.send_header("Content-Type", content_type)
        if cors:
            self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and not head_only:
            self.wfile.write(body)


class TestSite:
    """One origin of the test site. Use start()/stop() or `with TestSite() as site:`.

    A second instance on another port serves as a second origin (cross-origin frames)."""

    __test__ = False  # not a unittest case despite the name

    def __init__(self, port: int = 0, host: str = "127.0.0.1", verbose: bool = False,
                 extra_pages: tuple[Path, ...] = ()):
        """`extra_pages`: folders whose files are served too, looked up before the site's own
        pages (the benchmarks' pages)."""
        self.host = host
        self.extra_pages = tuple(Path(folder).resolve() for folder in extra_pages)
        self.requested_port = port
        self.verbose = verbose
        self.robots_status = 200
        self.robots_mode = "normal"
        self._lock = threading.Condition()
        self._requests: list[Request] = []
        self._reports: list[dict] = []
        self._uploads: list[Upload] = []
        self._slow_sent: dict[str, int] = {}  # bytes each "/slow/<name>" answer has sent
        self._slow_ended: set[str] = set()
        self._gates: set[str] = set()  # opened with open_gate
        self._stopping = threading.Event()
        self._server: Optional[_Server] = None
        self._thread: Optional[threading.Thread] = None

    # Life cycle ---------------------------------------------------------------------------

    def start(self) -> "TestSite":
        if self._server is not None:
            raise RuntimeError("the test site is already running")
        self._stopping.clear()
        self._server = _Server((self.host, self.requested_port), self)
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        name=f"test-site-{self.port}", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        server, self._server = self._server, None
        if server is None:
            return
        self._stopping.set()  # releases hanging and endless answers
        server.shutdown()
        server.close_connections()
        server.server_close()
        if self._thread is not None:
            self._thread.join(timeout=5)
            self._thread = None

    def __enter__(self) -> "TestSite":
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self) -> int:
        if self._server is None:
            raise RuntimeError("the test site is not running")
        return self._server.server_address[1]

    @property
    def origin(self) -> str:
        return f"http://{self.host}:{self.port}"

    def url(self, path: str) -> str:
        return self.origin + path

    # Controls -----------------------------------------------------------------------------

    def configure(self, robots_status: Optional[int] = None, robots_mode: Optional[str] = None,
                  reset: bool = False):
        """Changes how "/robots.txt" answers; also reachable as POST /__control with the same
        names in a JSON object. `reset` clears the request and report logs."""
        if robots_status is not None:
            if not isinstance(robots_status, int) or not 100 <= robots_status <= 599:
                raise ValueError(f"robots_status must be an HTTP status, not {robots_status!r}")
            self.robots_status = robots_status
        if robots_mode is not None:
            if robots_mode not in ROBOTS_MODES:
                raise ValueError(f"robots_mode must be one of {ROBOTS_MODES}")
            self.robots_mode = robots_mode
        if reset:
            with self._lock:
                self._requests.clear()
                self._reports.clear()
                self._uploads.clear()

    def controls(self) -> dict:
        return {"robots_status": self.robots_status, "robots_mode": self.robots_mode}

    # Logs ---------------------------------------------------------------------------------

    @property
    def requests(self) -> list[Request]:
        with self._lock:
            return list(self._requests)

    @property
    def reports(self) -> list[dict]:
        with self._lock:
            return list(self._reports)

    @property
    def uploads(self) -> list[Upload]:
        with self._lock:
            return list(self._uploads)

    def requests_for(self, path: str, method: str = "GET") -> list[Request]:
        return [r for r in self.requests if r.method == method and _path_matches(r, path)]

    def _add_request(self, method, path, headers):
        with self._lock:
            self._requests.append(Request(method, path, headers, time.monotonic()))
            self._lock.notify_all()

    def _add_upload(self, upload: Upload):
        with self._lock:
            self._uploads.append(upload)
            self._lock.notify_all()

    def open_gate(self, name: str):
        """Makes "/gate/<name>" answer 200 from now on (pages poll it to wait for the test)."""
        with self._lock:
            self._gates.add(name)
            self._lock.notify_all()

    def wait_for_gate(self, name: str, limit: float) -> bool:
        """Waits (at most `limit` seconds) until the test opened the gate `name`."""
        deadline = time.monotonic() + limit
        with self._lock:
            while name not in self._gates:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._lock.wait(min(left, 0.25))
            return True

    def gate_open(self, name: str) -> bool:
        with self._lock:
            return name in self._gates

    def _add_slow_progress(self, name: str, sent: int):
        with self._lock:
            self._slow_sent[name] = sent
            self._lock.notify_all()

    def _end_slow(self, name: str):
        with self._lock:
            self._slow_ended.add(name)
            self._lock.notify_all()

    def slow_sent(self, name: str) -> int:
        """Bytes the "/slow/<name>" answer has sent so far."""
        with self._lock:
            return self._slow_sent.get(name, 0)

    def wait_for_slow_end(self, name: str, timeout: float = 10.0) -> int:
        """Waits until the "/slow/<name>" answer ended (all sent, or the client hung up); returns
        the bytes it sent."""
        def found():
            return name in self._slow_ended

        self._wait(found, timeout, lambda: f"{self.origin}: /slow/{name} still sending after {timeout} s "
                                           f"({self._slow_sent.get(name, 0)} bytes sent)")
        return self.slow_sent(name)

    def _add_report(self, report):
        with self._lock:
            self._reports.append(report)
            self._lock.notify_all()

    # Waits (condition waits with a deadline) ----------------------------------------------

    def _wait(self, found: Callable[[], object], timeout: float, describe: Callable[[], str]):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                result = found()
                if result:
                    return result
                left = deadline - time.monotonic()
                if left <= 0:
                    raise WaitTimeout(describe())
                self._lock.wait(min(left, 0.25))

    def wait_for_requests(self, path: str, count: int, timeout: float = 10.0,
                          method: str = "GET") -> list[Request]:
        """Waits until `count` requests for `path` arrived; returns them (all of them)."""
        def found():
            hits = [r for r in self._requests if r.method == method and _path_matches(r, path)]
            return hits if len(hits) >= count else None

        def describe():
            seen = [f"{r.method} {r.path}" for r in self._requests]
            return (f"{self.origin}: wanted {count} x {method} {path} within {timeout} s; "
                    f"requests seen: {seen}")
        return self._wait(found, timeout, describe)

    def wait_for_request(self, path: str, timeout: float = 10.0, method: str = "GET") -> Request:
        return self.wait_for_requests(path, 1, timeout, method)[0]

    def wait_for_reports(self, count: int, timeout: float = 10.0,
                         where: Optional[Callable[[dict], bool]] = None) -> list[dict]:
        """Waits until `count` reports (those satisfying `where`, if given) arrived."""
        def matching():
            return [r for r in self._reports if where is None or where(r)]

        def found():
            hits = matching()
            return hits if len(hits) >= count else None

        def describe():
            return (f"{self.origin}: wanted {count} report(s) within {timeout} s; "
                    f"all reports: {self._reports}; requests: "
                    f"{[r.method + ' ' + r.path.split('?')[0] for r in self._requests][-30:]}")
        return self._wait(found, timeout, describe)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Serve the Tessary test site on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="port (default: a free one)")
    parser.add_argument("--second-port", type=int, default=None,
                        help="also serve a second origin on this port (0: a free one)")
    parser.add_argument("--quiet", action="store_true", help="do not log requests")
    args = parser.parse_args(argv)

    sites = [TestSite(args.port, verbose=not args.quiet).start()]
    if args.second_port is not None:
        sites.append(TestSite(args.second_port, verbose=not args.quiet).start())
    for site in sites:
        print(site.origin, flush=True)
    # Ctrl-C, and SIGTERM from whoever started it, end the server cleanly (a shell's "&"
    # would otherwise leave SIGINT ignored).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: signal.default_int_handler(signal.SIGINT, None))
    try:
        while True:
            signal.pause()
    except KeyboardInterrupt:
        pass
    finally:
        for site in sites:
            site.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
