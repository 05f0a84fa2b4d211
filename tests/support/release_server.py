"""A release server for update tests: HTTPS on 127.0.0.1 with a certificate authority made for
the test (openssl), serving the release document and packages, with the faults the updater must
survive. Packages are signed with the real `minisign` tool."""

from __future__ import annotations

import json
import os
import platform
import ssl
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Optional


PROJECT = Path(__file__).resolve().parents[2]


def this_target() -> str:
    """The platform target of this machine, as the updater and scripts/release name it."""
    return "linux-" + {"amd64": "x86_64", "arm64": "aarch64"}.get(platform.machine(), platform.machine())


def package_name(version: str, target: Optional[str] = None) -> str:
    """The update package's file name, as scripts/release writes it and signs it."""
    return f"tessary-{version}-{target or this_target()}"


def stub_package(version: str, marker: Optional[Path] = None, version_run: Optional[str] = None,
                 padding: int = 0) -> bytes:
    """An update package: the update_stub executable with a trailer that makes it report
    `version` (or fail / hang at --version) and write "new <arguments>" to `marker` or stdout."""
    stub = Path(os.environ.get("TESSARY_UPDATE_STUB", PROJECT / "build/tests/update_stub")).read_bytes()
    lines = [f"version={version}"]
    if marker:
        lines.append(f"marker={marker}")
    if version_run:
        lines.append(f"version-run={version_run}")
    if padding:
        lines.append("pad=" + "#" * padding)
    text = ("\n".join(lines) + "\n").encode()
    return stub + text + b"%08dSTUB" % len(text)


def make_authority(folder: Path) -> tuple[Path, Path, Path]:
    """A CA and a server certificate for 127.0.0.1 signed by it: (ca.pem, cert.pem, key.pem)."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca, key, csr, cert = (folder / n for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    run = lambda *argv: subprocess.run(argv, check=True, capture_output=True)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(ca_key), "-out", str(ca),
        "-days", "2", "-subj", "/CN=Tessary update test CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(csr),
        "-subj", "/CN=127.0.0.1")
    ext = folder / "san.ext"
    ext.write_text("subjectAltName=IP:127.0.0.1\n")
    run("openssl", "x509", "-req", "-in", str(csr), "-CA", str(ca), "-CAkey", str(ca_key), "-CAcreateserial",
        "-out", str(cert), "-days", "2", "-extfile", str(ext))
    return ca, cert, key


def make_key(folder: Path) -> Path:
    """A fresh minisign key pair (no password); returns the secret key's path."""
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["minisign", "-G", "-W", "-p", str(folder / "k.pub"), "-s", str(folder / "k.key")],
                   check=True, capture_output=True)
    return folder / "k.key"


def sign(package: Path, secret_key: Path, trusted_comment: str, legacy: bool = False) -> str:
    """The .minisig text for `package` (the prehashed form unless `legacy`)."""
    argv = ["minisign", "-S", "-s", str(secret_key), "-m", str(package), "-t", trusted_comment,
            "-x", str(package) + ".minisig"]
    if legacy:
        argv.append("-l")
    subprocess.run(argv, check=True, capture_output=True, input=b"")
    return Path(str(package) + ".minisig").read_text()


class ReleaseServer:
    """Serves /desktop/latest.json and /pkg/<name>. `document` is the body (bytes) or an int
    status; a package's `mode` is "whole", "truncate" (announces all, sends half, closes),
    "endless" (chunked, never ends) or "hang" (never answers). "hang" as the document mode holds
    the document's answer until `release()`."""

    def __init__(self, port: int, folder: Path):
        self.port = port
        self.ca, cert, key = make_authority(folder)
        self.document: bytes | int = 404
        self.document_mode = "whole"
        self.redirect: Optional[str] = None  # the document answers 301 to this URL
        self.packages: dict[str, tuple[bytes, str]] = {}
        self.requests: list[str] = []
        self._lock = threading.Lock()
        self._released = threading.Event()
        server = self
        self._stop = threading.Event()

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                with server._lock:
                    server.requests.append(self.path)
                if self.path == "/desktop/latest.json":
                    if server.document_mode == "hang":
                        while not server._released.wait(0.1) and not server._stop.is_set():
                            pass
                    if server.redirect:
                        self.send_response(301)
                        self.send_header("Location", server.redirect)
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    if isinstance(server.document, int):
                        return self._answer(server.document, b"error")
                    return self._answer(200, server.document)
                name = self.path.removeprefix("/pkg/")
                if name not in server.packages:
                    return self._answer(404, b"no such package")
                body, mode = server.packages[name]
                if mode == "hang":
                    server._stop.wait(120)
                    return
                if mode == "endless":
                    self.send_response(200)
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    chunk = b"x" * 65536
                    try:
                        while not server._stop.is_set():
                            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    except OSError:
                        pass
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body if mode == "whole" else body[: len(body) // 2])
                if mode == "truncate":
                    self.close_connection = True

            def _answer(self, status, body):
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    @property
    def origin(self) -> str:
        return f"https://127.0.0.1:{self.port}"

    def start(self):
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._released.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def release(self):
        self._released.set()

    def announce(self, version: str, url: str, signature: str, target: Optional[str] = None):
        target = target or this_target()
        self.document = json.dumps({
            "version": version, "notes": "Test release", "pub_date": "2026-12-16T00:00:00Z",
            "platforms": {target: {"url": url, "signature": signature}}}).encode()

    def package_count(self) -> int:
        with self._lock:
            return len(self.requests)
