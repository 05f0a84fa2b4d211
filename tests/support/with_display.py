#!/usr/bin/env python3
"""Runs one command inside a private desktop session (Xvfb, openbox, a session bus, a
temporary HOME with private XDG directories) and exits with the command's exit code.

    python3 tests/support/with_display.py [--no-wm] -- command args...
"""

import argparse
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from tests.support.desktop import Desktop  # noqa: E402


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-wm", action="store_true", help="do not start a window manager")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given (put it after --)")

    # A SIGTERM from ctest's timeout must still tear the session down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    with Desktop(window_manager=not args.no_wm) as desktop:
        child = subprocess.Popen(command, env=desktop.env)
        try:
            return child.wait()
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()


if __name__ == "__main__":
    sys.exit(main())
