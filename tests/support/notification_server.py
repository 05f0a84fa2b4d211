#!/usr/bin/env python3
"""A minimal freedesktop notification server for a private session bus: owns
org.freedesktop.Notifications, answers GetServerInformation and GetCapabilities, records every
Notify call (one JSON object per line on stdout, with the id it answered) and answers it with an
increasing id. A line "invoke <id> <action>" on stdin makes it emit ActionInvoked for that banner,
as a click on it would ("default"), followed by NotificationClosed. With --silent it records
Notify calls but never answers them, as a hung server would. --capabilities=a,b,c sets what
GetCapabilities answers (by default "body" and "actions"; "body-markup" makes it a server that reads
bodies as markup). Each record carries the id the banner replaces ("replaces", 0 for none).

    DBUS_SESSION_BUS_ADDRESS=... python3 tests/support/notification_server.py [--silent] [--capabilities=...]

Prints "ready" once the name is owned."""

from __future__ import annotations

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
  </interface>
</node>
"""


def main() -> int:
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()
    counter = [0]
    silent = "--silent" in sys.argv[1:]
    capabilities = ["body", "actions"]
    for argument in sys.argv[1:]:
        if argument.startswith("--capabilities="):
            capabilities = [c for c in argument.split("=", 1)[1].split(",") if c]
    unanswered = []
    bus = []

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "tessary-tests", "1", "1.2")))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, _timeout = parameters.unpack()
            # A replacement keeps the banner's id, as the protocol says.
            if replaces == 0:
                counter[0] += 1
            banner = replaces or counter[0]
            print(json.dumps({"id": banner, "replaces": replaces, "app": app, "icon": icon, "summary": summary,
                              "body": body, "actions": actions,
                              "hints": {k: str(v) for k, v in hints.items()}}),
                  flush=True)
            if silent:
                unanswered.append(invocation)  # kept, so the caller waits out its own timeout
            else:
                invocation.return_value(GLib.Variant("(u)", (banner,)))
        else:
            invocation.return_value(None)

    def on_bus(connection, _name):
        bus.append(connection)
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0],
                                   on_call, None, None)

    def on_stdin(channel, _condition):
        line = channel.readline()
        if not line:
            return False
        words = line.split()
        if len(words) == 3 and words[0] == "invoke" and bus:
            banner = int(words[1])
            for signal, args in (("ActionInvoked", GLib.Variant("(us)", (banner, words[2]))),
                                 ("NotificationClosed", GLib.Variant("(uu)", (banner, 2)))):
                bus[0].emit_signal(None, "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications", signal, args)
            bus[0].flush_sync(None)
            print(f"invoked {banner} {words[2]}", flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
