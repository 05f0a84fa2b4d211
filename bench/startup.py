#!/usr/bin/env python3
"""Start-up time and memory of the real shell against the local test site, under a private
Xvfb, window manager and session bus: time until the main window is mapped, time until the site
page has loaded, and the resident memory of the shell and its WebKit processes.

    python3 bench/startup.py [runs]      (after a build; TESSARY_BIN overrides build/tessary)
"""

from __future__ import annotations

import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from tests.site.server import TestSite  # noqa: E402
from tests.support.desktop import Desktop  # noqa: E402


def resident_kib(root: int) -> dict[str, int]:
    rows = [line.split(None, 3) for line in subprocess.run(
        ["ps", "-o", "pid=,ppid=,rss=,comm=", "-e"], capture_output=True, text=True).stdout.splitlines()]
    tree, grown = {root}, True
    while grown:
        grown = False
        for pid, ppid, _, _ in rows:
            if int(ppid) in tree and int(pid) not in tree:
                tree.add(int(pid))
                grown = True
    return {name.strip(): int(rss) for pid, _, rss, name in rows if int(pid) in tree}


def main(runs: int) -> None:
    mapped, loaded, memory = [], [], []
    for _ in range(runs):
        with TestSite() as site, Desktop() as desktop:
            started = time.monotonic()
            shell = desktop.launch([], {"TESSARY_DESKTOP_URL": site.url("/chat")})
            shell.wait_for_window()
            mapped.append(time.monotonic() - started)
            shell.wait_for_log("page loaded", timeout=30)
            loaded.append(time.monotonic() - started)
            time.sleep(2)  # let the page settle before reading memory
            memory.append(resident_kib(shell.pid))
            shell.terminate()
    print(f"main window mapped: median {statistics.median(mapped):.2f} s over {runs} runs")
    print(f"site page loaded:   median {statistics.median(loaded):.2f} s")
    for name in memory[-1]:
        print(f"resident {name:16} median {statistics.median(m.get(name, 0) for m in memory) / 1024:.0f} MiB")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
