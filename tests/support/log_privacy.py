"""The log-privacy rule every end-to-end test is held to: no log line of the shell carries a URL's
query, fragment, credentials or port, nor any text a test names as secret (a banner's body).

The one port that may appear is the connect loop's report of the site's own origin ("<origin>
unreachable: ..."), a bare origin with nothing after it."""

from __future__ import annotations

import re
import urllib.parse
from pathlib import Path
from typing import Iterable

# "2026-12-16 04:45:56.545 [info] [tessary_desktop_lib] page loaded: http://127.0.0.1/chat"
LOG_LINE = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[\w+\] \[[\w:]+\] (?P<message>.*)$")
URL = re.compile(r"\b[A-Za-z][A-Za-z0-9+.-]*://[^\s\"'<>]*")
SPECIAL_SCHEMES = {"http", "https", "ws", "wss", "ftp", "file"}
BARE_ORIGIN = re.compile(r"^[a-z][a-z0-9+.-]*://[^/?#@\s]+$")


def url_leak(url: str) -> str | None:
    """What of `url` must not be logged, or None."""
    url = url.rstrip(".,;:)]}")
    parts = urllib.parse.urlsplit(url)
    if "?" in url:
        return "query"
    if "#" in url:
        return "fragment"
    # Only hierarchical schemes carry credentials; the redacted form of a mailto: link shows its
    # address as the path ("mailto://help@example.com").
    if "@" in parts.netloc and parts.scheme in SPECIAL_SCHEMES:
        return "credentials"
    try:
        port = parts.port
    except ValueError:
        return "port"
    if port is not None and not BARE_ORIGIN.match(url):
        return "port"
    return None


def leaks(lines: Iterable[str], secrets: Iterable[str] = ()) -> list[str]:
    """Every offending line, with what it leaks."""
    secrets = [s for s in secrets if s]
    found = []
    for line in lines:
        for secret in secrets:
            if secret in line:
                found.append(f"secret {secret!r}: {line}")
        match = LOG_LINE.match(line)
        if not match:
            continue
        for url in URL.findall(match["message"]):
            leak = url_leak(url)
            if leak:
                found.append(f"{leak}: {line}")
    return found


def log_file_lines(folder: Path) -> list[str]:
    if not folder.is_dir():
        return []
    lines = []
    for path in sorted(folder.glob("*")):
        if path.is_file():
            lines += path.read_text(errors="replace").splitlines()
    return lines
