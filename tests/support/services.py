"""The stand-ins for the desktop's services that end-to-end tests start on their private session
bus, and a recorder of a process's output lines (such a stand-in, or dbus-monitor)."""

from __future__ import annotations

import subprocess
import threading
from pathlib import Path

_HERE = Path(__file__).resolve().parent
# Run them with Debian's own interpreter (/usr/bin/python3): the GObject bindings come as a
# Debian package. Each prints "ready" once it owns its name on the bus.
NOTIFICATION_SERVER = _HERE / "notification_server.py"
STATUS_WATCHER = _HERE / "status_watcher.py"
FILE_MANAGER = _HERE / "file_manager.py"
SHORTCUTS_PORTAL = _HERE / "shortcuts_portal.py"


class Recorder:
    """A process whose output lines are collected on a thread."""

    def __init__(self, argv, env, stdin=False):
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                        stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.lines: list[str] = []
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def send(self, line: str):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.kill()
        self.process.wait()
        self._thread.join(timeout=5)
        for stream in (self.process.stdin, self.process.stdout):
            if stream is not None:
                stream.close()
