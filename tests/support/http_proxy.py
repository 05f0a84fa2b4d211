"""A small HTTP proxy on 127.0.0.1 for the proxy tests: it knows host names nothing else does
(each mapped to a local server's port), forwards plain-http requests for them, records every
request it is sent, and can ask for credentials (407) as a company proxy does.

    with TestProxy({"site.proxied.test": site.port}, credentials=("alice", "pw")) as proxy:
        ... proxy.port, proxy.requests(), proxy.wait_for_request("/robots.txt") ...
"""

from __future__ import annotations

import base64
import http.client
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import NamedTuple, Optional

# Headers that belong to one hop and are not passed on.
_HOP_BY_HOP = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te",
               "trailer", "transfer-encoding", "upgrade", "proxy-connection"}


class ProxiedRequest(NamedTuple):
    method: str
    url: str            # as the client sent it: the whole URL
    host: str
    path: str           # without the query
    authorization: Optional[str]
    at: float


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, proxy: "TestProxy"):
        self.proxy = proxy
        super().__init__(("127.0.0.1", 0), _Handler)

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ConnectionError, OSError)):
            super().handle_error(request, client_address)


class _Handler(BaseHTTPRequestHandler):
    # One request per connection: nothing here needs more, and it keeps forwarding simple.
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):  # noqa: A002 (name fixed by the base class)
        pass

    def do_GET(self):
        self._forward()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_GET

    def do_CONNECT(self):
        self._answer(501, b"no tunnels here\n")

    def _forward(self):
        proxy: TestProxy = self.server.proxy  # type: ignore[attr-defined]
        parts = urllib.parse.urlsplit(self.path)
        host = parts.hostname or ""
        request = ProxiedRequest(self.command, self.path, host, parts.path,
                                 self.headers.get("Proxy-Authorization"), time.monotonic())
        proxy._record(request)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        if not proxy._authorised(request):
            self._answer(407, b"proxy credentials needed\n",
                         {"Proxy-Authenticate": 'Basic realm="test proxy"'})
            return
        port = proxy.routes.get(host)
        if parts.scheme != "http" or port is None:
            self._answer(502, b"unknown host\n")
            return
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        headers = {k: v for k, v in self.headers.items() if k.lower() not in _HOP_BY_HOP}
        headers["Connection"] = "close"
        upstream = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            upstream.request(self.command, target, body=body, headers=headers)
            response = upstream.getresponse()
            content = response.read()
            self.send_response(response.status, response.reason)
            for key, value in response.getheaders():
                if key.lower() not in _HOP_BY_HOP and key.lower() != "content-length":
                    self.send_header(key, value)
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(content)
        except OSError:
            self._answer(502, b"the server behind the proxy did not answer\n")
        finally:
            upstream.close()

    def _answer(self, status: int, body: bytes, headers: Optional[dict] = None):
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class TestProxy:
    def __init__(self, routes: dict[str, int], credentials: Optional[tuple[str, str]] = None,
                 refused_paths: tuple[str, ...] = ()):
        """`routes` maps host names to local ports; `credentials` (user, password) are required
        of every request when given; a request for one of `refused_paths` is answered 407
        whatever it carries."""
        self.routes = dict(routes)
        self.credentials = credentials
        self.refused_paths = set(refused_paths)
        self._requests: list[ProxiedRequest] = []
        self._cond = threading.Condition()
        self._server: Optional[_Server] = None
        self._thread: Optional[threading.Thread] = None

    def start(self) -> "TestProxy":
        self._server = _Server(self)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True,
                                        name="test-proxy")
        self._thread.start()
        return self

    def stop(self):
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def __enter__(self) -> "TestProxy":
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self) -> int:
        assert self._server is not None, "the proxy is not running"
        return self._server.server_address[1]

    def requests(self) -> list[ProxiedRequest]:
        with self._cond:
            return list(self._requests)

    def requests_for(self, path: str) -> list[ProxiedRequest]:
        return [r for r in self.requests() if r.path == path]

    def wait_for_request(self, path: str, timeout: float) -> ProxiedRequest:
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = [r for r in self._requests if r.path == path]
                if found:
                    return found[0]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"the proxy saw no request for {path} within {timeout} s; "
                                         f"it saw {[r.url for r in self._requests]}")
                self._cond.wait(left)

    def _record(self, request: ProxiedRequest):
        with self._cond:
            self._requests.append(request)
            self._cond.notify_all()

    def _authorised(self, request: ProxiedRequest) -> bool:
        if request.path in self.refused_paths:
            return False
        if self.credentials is None:
            return True
        token = base64.b64encode(":".join(self.credentials).encode()).decode()
        return request.authorization == f"Basic {token}"

