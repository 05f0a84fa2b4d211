#!/usr/bin/env python3
"""A recording StatusNotifierWatcher for a private session bus: owns
org.kde.StatusNotifierWatcher, prints one JSON object per line on stdout for each item that
registers ({"registered": service, "sender": name}) and for each signal an item sends
({"signal": member, "args": [...]}), and drives the registered item as a status area would,
through lines on stdin:

    props           {"props": {...}}: the item's properties (pixmaps as their sizes and red pixels)
    layout          {"layout": [{"id": 1, "label": ..., "type": ...}, ...]}: its menu
    direction       {"direction": "ltr" | "rtl"}: its menu's TextDirection
    click <label>   {"clicked": label}: the menu item with that label, as a click would
    activate        {"activated": true}: a primary click on the icon
    save <prop> <file>  {"saved": file}: the largest picture of a pixmap property as a PNG file

Prints "ready" once the name is owned. With --refuse N it answers the first N registrations with
an error ({"refused": service} each), as a status area that owns the name before it is ready does.
With --export-later it owns the name but has no watcher object until the stdin line "export"
({"exported": true}): until then its connection answers each registration with an error (GDBus:
UnknownMethod, "Object does not exist at path"; other D-Bus libraries say UnknownObject), as a
status area's does when it takes the name before it has set itself up.

    DBUS_SESSION_BUS_ADDRESS=... python3 tests/support/status_watcher.py [--refuse N] [--export-later]"""

from __future__ import annotations

import argparse
import json
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402 (after the version is chosen)

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


def emit(value) -> None:
    print(json.dumps(value), flush=True)


def red_pixels(data: bytes) -> int:
    """Opaque, clearly red pixels of an ARGB32 picture in network byte order (the unread dot)."""
    return sum(1 for i in range(0, len(data) - 3, 4)
               if data[i] > 200 and data[i + 1] > 180 and data[i + 2] < 110 and data[i + 3] < 110)


def pixmaps(value):
    """a(iiay) as [width, height, byte count, bytes that are not zero, red pixels]."""
    return [[width, height, len(data), sum(1 for b in data if b), red_pixels(bytes(data))]
            for width, height, data in value]


def plain(props: dict) -> dict:
    """An item's properties as JSON can hold them: pixmaps summed up."""
    found = {}
    for key, value in props.items():
        if key.endswith("Pixmap"):
            value = pixmaps(value)
        elif key == "ToolTip":
            value = [value[0], pixmaps(value[1]), value[2], value[3]]
        found[key] = value
    return found


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--refuse", type=int, default=0, help="registrations to refuse first")
    parser.add_argument("--export-later", action="store_true", help="export the watcher object on \"export\"")
    options = parser.parse_args()
    refusals = [options.refuse]
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()
    items: list[tuple[str, str]] = []  # (bus name, object path)
    bus_holder = []

    def on_call(connection, sender, _path, _interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem" and refusals[0] > 0:
            refusals[0] -= 1
            emit({"refused": parameters.unpack()[0]})
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "the status area is not ready")
            return
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            items.append((name, path))
            emit({"registered": service, "sender": sender})
            connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (f"{name}{path}",)))
        invocation.return_value(None)

    def on_get(_connection, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [f"{n}{p}" for n, p in items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def call(name, path, interface, method, args, reply_type):
        reply = bus_holder[0].call_sync(name, path, interface, method, args, GLib.VariantType(reply_type),
                                        Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()

    def menu_items():
        name, path = items[-1]
        menu_path = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ITEM, "Menu")), "(v)")[0]
        _revision, (_root, _props, children) = call(name, menu_path, MENU, "GetLayout",
                                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        found = [{"id": child[0], "label": child[1].get("label", ""), "type": child[1].get("type", "standard"),
                  "enabled": child[1].get("enabled", True)} for child in children]
        return name, menu_path, found

    def export(connection):
        connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    def on_line(line: str):
        words = line.split(" ", 1)
        if words[0] == "export":
            export(bus_holder[0])
            return emit({"exported": True})
        try:
            if not items:
                return emit({"error": "no item registered"})
            name, path = items[-1]
            if words[0] == "props":
                props = call(name, path, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM,)),
                             "(a{sv})")[0]
                emit({"props": plain(props)})
            elif words[0] == "layout":
                emit({"layout": menu_items()[2]})
            elif words[0] == "direction":
                menu_name, menu_path, _found = menu_items()
                emit({"direction": call(menu_name, menu_path, "org.freedesktop.DBus.Properties", "Get",
                                        GLib.Variant("(ss)", (MENU, "TextDirection")), "(v)")[0]})
            elif words[0] == "click":
                menu_name, menu_path, found = menu_items()
                target = next(item for item in found if item["label"] == words[1])
                call(menu_name, menu_path, MENU, "Event",
                     GLib.Variant("(isvu)", (target["id"], "clicked", GLib.Variant("i", 0), 0)), "()")
                emit({"clicked": words[1]})
            elif words[0] == "save":
                prop, target = words[1].split(" ", 1)
                value = call(name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ITEM, prop)),
                             "(v)")[0]
                width, height, data = max(value, key=lambda p: p[0] * p[1])
                argb = bytes(data)
                rgba = bytearray(len(argb))
                rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = argb[1::4], argb[2::4], argb[3::4], argb[0::4]
                GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgba)), GdkPixbuf.Colorspace.RGB, True, 8,
                                                width, height, width * 4).savev(target, "png", [], [])
                emit({"saved": target})
            elif words[0] == "activate":
                call(name, path, ITEM, "Activate", GLib.Variant("(ii)", (0, 0)), "()")
                emit({"activated": True})
        except (GLib.Error, StopIteration) as error:
            emit({"error": str(error)})

    def on_stdin(channel, condition):
        if condition & (GLib.IO_HUP | GLib.IO_ERR):
            loop.quit()
            return False
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        on_line(line.strip())
        return True

    def on_signal(_connection, sender, _path, _interface, member, parameters):
        emit({"signal": member, "sender": sender, "args": list(parameters.unpack())})

    def on_bus(connection, _name):
        bus_holder.append(connection)
        if not options.export_later:
            export(connection)
        connection.signal_subscribe(None, ITEM, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)

    def on_name(_connection, _name):
        print("ready", flush=True)

    def on_lost(_connection, _name):
        print("lost the name", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, WATCHER, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
