#!/usr/bin/env python3
"""A stand-in for the desktop's GlobalShortcuts portal on a private session bus: owns
org.freedesktop.portal.Desktop and offers org.freedesktop.portal.GlobalShortcuts (version 1) at
/org/freedesktop/portal/desktop. CreateSession and BindShortcuts answer through the Response
signal of their Request object, as the portal does; each call is recorded as one JSON object per
line on stdout ({"call": "CreateSession", ...}, {"call": "BindShortcuts", "shortcuts": [[id,
{"description": ..., "preferred_trigger": ...}]], ...}). The bound shortcuts come back with the
trigger description given by --trigger=TEXT (none without it); --decline answers BindShortcuts
as a user who cancelled the dialog. A line "activate <id>" on stdin emits Activated, then
Deactivated, for that shortcut on the session that bound it, and prints "activated <id>"; a line
"rebind <id> <description>" emits ShortcutsChanged with that trigger description, as the desktop
does when the user binds another key, and prints "rebound <id>".

    DBUS_SESSION_BUS_ADDRESS=... python3 tests/support/shortcuts_portal.py [--trigger=...] [--decline]

Prints "ready" once the name is owned."""

from __future__ import annotations

import json
import sys
import time

from gi.repository import Gio, GLib

PATH = "/org/freedesktop/portal/desktop"
INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def main() -> int:
    trigger = None
    decline = "--decline" in sys.argv[1:]
    for argument in sys.argv[1:]:
        if argument.startswith("--trigger="):
            trigger = argument.split("=", 1)[1]
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()
    bus = []
    bound = {}  # shortcut id -> (session path, the client's unique name)

    def sender_part(sender: str) -> str:
        return sender.lstrip(":").replace(".", "_")

    def respond(sender, path, response, results):
        def emit():
            bus[0].emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (response, results)))
            return False
        GLib.idle_add(emit)

    def on_call(_connection, sender, _path, _interface, method, parameters, invocation):
        if method == "CreateSession":
            (options,) = parameters.unpack()
            request = f"{PATH}/request/{sender_part(sender)}/{options.get('handle_token', 'request')}"
            session = f"{PATH}/session/{sender_part(sender)}/{options.get('session_handle_token', 'session')}"
            print(json.dumps({"call": method, "options": options}), flush=True)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            respond(sender, request, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "BindShortcuts":
            session, shortcuts, parent, options = parameters.unpack()
            request = f"{PATH}/request/{sender_part(sender)}/{options.get('handle_token', 'request')}"
            print(json.dumps({"call": method, "session": session, "shortcuts": shortcuts,
                              "parent_window": parent}), flush=True)
            invocation.return_value(GLib.Variant("(o)", (request,)))
            if decline:
                respond(sender, request, 1, {})
                return
            answered = []
            for shortcut_id, properties in shortcuts:
                bound[shortcut_id] = (session, sender)
                out = {"description": GLib.Variant("s", properties.get("description", ""))}
                if trigger is not None:
                    out["trigger_description"] = GLib.Variant("s", trigger)
                answered.append((shortcut_id, out))
            respond(sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", answered)})
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get_property(_connection, _sender, _path, _interface, name):
        return GLib.Variant("u", 1) if name == "version" else None

    def on_bus(connection, _name):
        bus.append(connection)
        connection.register_object(PATH, node.interfaces[0], on_call, on_get_property, None)

    def on_stdin(channel, _condition):
        line = channel.readline()
        if not line:
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "activate" and bus and words[1] in bound:
            session, sender = bound[words[1]]
            stamp = int(time.monotonic() * 1000)
            for signal in ("Activated", "Deactivated"):
                bus[0].emit_signal(sender, PATH, "org.freedesktop.portal.GlobalShortcuts", signal,
                                   GLib.Variant("(osta{sv})", (session, words[1], stamp, {})))
            bus[0].flush_sync(None)
            print(f"activated {words[1]}", flush=True)
        if len(words) == 3 and words[0] == "rebind" and bus and words[1] in bound:
            session, sender = bound[words[1]]
            changed = [(words[1], {"description": GLib.Variant("s", ""),
                                   "trigger_description": GLib.Variant("s", words[2])})]
            bus[0].emit_signal(sender, PATH, "org.freedesktop.portal.GlobalShortcuts", "ShortcutsChanged",
                               GLib.Variant("(oa(sa{sv}))", (session, changed)))
            bus[0].flush_sync(None)
            print(f"rebound {words[1]}", flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                     Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
