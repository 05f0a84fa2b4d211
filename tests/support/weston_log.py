"""What weston's protocol log (its "proto" log scope) tells about a Wayland session: the toplevel
windows on screen, by title, and the one that has the keyboard. A Wayland client cannot ask the
compositor either, and the X tools see only weston's own window; weston's record of the requests
and events it exchanged with each client is the compositor's own word.

The log is replayed in order, so object ids that a client reuses after a destroy resolve to the
object of that moment. GTK destroys a window's xdg_toplevel when it hides the window, so a live
toplevel is a window on screen. Weston does not log a client's end: the windows of a client that
ended without destroying them stay listed."""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

# "[2026-12-16 21:49:14.438][proto] client 0x559c973a0510 rq xdg_toplevel@20.set_title("probe")"
_MESSAGE = re.compile(r"\[proto\] client (0x[0-9a-f]+) (rq|ev) (\w+)@(\d+)\.(\w+)\((.*)\)\s*$")
_OBJECT = re.compile(r"(\w+)@(\d+)")


@dataclass
class Toplevel:
    surface: tuple[str, int]  # (client, wl_surface id)
    title: str = ""


@dataclass
class WestonSession:
    """The session as the log has told it so far; `update` reads what weston wrote since."""
    path: Path
    _offset: int = 0
    _xdg_surfaces: dict[tuple[str, int], tuple[str, int]] = field(default_factory=dict)
    _toplevels: dict[tuple[str, int], Toplevel] = field(default_factory=dict)
    _focus: Optional[tuple[str, int]] = None
    # The desktop shell's client has drawn its background and panel: windows get placed now.
    desktop_ready: bool = False

    def update(self) -> "WestonSession":
        try:
            with self.path.open("rb") as log:
                log.seek(self._offset)
                data = log.read()
        except FileNotFoundError:
            return self
        # Only whole lines: weston may be in the middle of writing the last one.
        end = data.rfind(b"\n") + 1
        self._offset += end
        for line in data[:end].decode("utf-8", "replace").splitlines():
            self._replay(line)
        return self

    def _replay(self, line: str):
        found = _MESSAGE.search(line)
        if not found:
            return
        client, direction, interface, number, message, args = found.groups()
        this = (client, int(number))
        objects = [(name, int(n)) for name, n in _OBJECT.findall(args)]
        if direction == "rq":
            if interface == "weston_desktop_shell" and message == "desktop_ready":
                self.desktop_ready = True
            elif interface == "xdg_wm_base" and message == "get_xdg_surface":
                surface = next(n for name, n in objects if name == "wl_surface")
                created = next(n for name, n in objects if name == "xdg_surface")
                self._xdg_surfaces[(client, created)] = (client, surface)
            elif interface == "xdg_surface" and message == "get_toplevel":
                created = next(n for name, n in objects if name == "xdg_toplevel")
                self._toplevels[(client, created)] = Toplevel(self._xdg_surfaces.get(this, (client, 0)))
            elif interface == "xdg_surface" and message == "destroy":
                self._xdg_surfaces.pop(this, None)
            elif interface == "xdg_toplevel" and message == "set_title" and this in self._toplevels:
                self._toplevels[this].title = args[args.find('"') + 1:args.rfind('"')]
            elif interface == "xdg_toplevel" and message == "destroy":
                self._toplevels.pop(this, None)
        elif interface == "wl_keyboard" and message in ("enter", "leave"):
            surface = next((n for name, n in objects if name == "wl_surface"), None)
            if message == "enter":
                self._focus = (client, surface)
            elif self._focus == (client, surface):
                self._focus = None

    def titles(self) -> list[str]:
        """The titles of the toplevel windows on screen, in the order they were made."""
        return [toplevel.title for toplevel in self._toplevels.values()]

    def keyboard_focus(self) -> Optional[str]:
        """The title of the toplevel that has the keyboard; None when none of them has it."""
        return next((t.title for t in self._toplevels.values() if t.surface == self._focus), None)
