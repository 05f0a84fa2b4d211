#!/usr/bin/env python3
"""A recording file manager for a private session bus: owns org.freedesktop.FileManager1 and
prints each ShowItems, ShowFolders and ShowItemProperties call as one JSON line on stdout
({"method": ..., "uris": [...], "startup_id": ...}). Prints "ready" once the name is owned.

    DBUS_SESSION_BUS_ADDRESS=... python3 tests/support/file_manager.py"""

from __future__ import annotations

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg direction="in" type="as"/><arg direction="in" type="s"/></method>
    <method name="ShowItems"><arg direction="in" type="as"/><arg direction="in" type="s"/></method>
    <method name="ShowItemProperties"><arg direction="in" type="as"/><arg direction="in" type="s"/></method>
  </interface>
</node>
"""


def main() -> int:
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        uris, startup_id = parameters.unpack()
        print(json.dumps({"method": method, "uris": uris, "startup_id": startup_id}), flush=True)
        invocation.return_value(None)

    def on_bus(connection, _name):
        connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call,
                                   None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                     Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
