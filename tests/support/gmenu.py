"""Reads a GtkApplication's exported menu bar and actions from the session bus with `gdbus`
(org.gtk.Menus and org.gtk.Actions), as plain Python values."""

from __future__ import annotations

import ast
import re
from typing import Callable

_ANNOTATION = re.compile(r"(@[a-z{}()]+|uint32|int32|uint64|int64|byte|objectpath|"
                         r"signature|boolean|double|int16|uint16|handle)\s+")


def parse_gvariant(text: str):
    """The Python value of GVariant text as `gdbus call` prints it (types dropped, variants
    unwrapped); angle brackets inside strings stay."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c in "'\"":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
            continue
        match = _ANNOTATION.match(text, i)
        if match and (i == 0 or not text[i - 1].isalnum()):
            i = match.end()
            continue
        if c in "<>":
            i += 1
            continue
        if text.startswith("true", i):
            out.append("True")
            i += 4
            continue
        if text.startswith("false", i):
            out.append("False")
            i += 5
            continue
        out.append(c)
        i += 1
    return ast.literal_eval("".join(out))


def read_menubar(run: Callable, bus_name: str, object_path: str) -> list[dict]:
    """The menu bar as [{"label", "items": [...]}], each item {"label", "action", "accel"} or
    {"separator": True} between sections, submenus as {"label", "items"}."""
    path = object_path + "/menus/menubar"
    groups: dict[int, dict[int, list]] = {}

    def fetch(group: int):
        reply = run(["gdbus", "call", "--session", "--dest", bus_name, "--object-path", path,
                     "--method", "org.gtk.Menus.Start", f"[{group}]"]).stdout
        for g, menu, items in parse_gvariant(reply.strip())[0]:
            groups.setdefault(g, {})[menu] = items

    def menu(group: int, number: int) -> list:
        if group not in groups:
            fetch(group)
        result = []
        for item in groups[group][number]:
            if ":section" in item:
                if result:
                    result.append({"separator": True})
                result.extend(menu(*item[":section"]))
            elif ":submenu" in item:
                result.append({"label": item.get("label"), "items": menu(*item[":submenu"])})
            else:
                result.append({"label": item.get("label"), "action": item.get("action"),
                               "accel": item.get("accel")})
        return result

    return menu(0, 0)


def action_state(run: Callable, bus_name: str, object_path: str, action: str):
    """(enabled, state) of an application action; state is None for a stateless one."""
    reply = run(["gdbus", "call", "--session", "--dest", bus_name, "--object-path", object_path,
                 "--method", "org.gtk.Actions.Describe", action]).stdout
    enabled, _, state = parse_gvariant(reply.strip())[0]
    return enabled, (state[0] if state else None)


def activate(run: Callable, bus_name: str, object_path: str, action: str):
    """Activates an exported action as a click on its menu item does."""
    run(["gdbus", "call", "--session", "--dest", bus_name, "--object-path", object_path,
         "--method", "org.gtk.Actions.Activate", action, "[]", "{}"])
