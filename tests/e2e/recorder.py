#!/usr/bin/env python3
"""Owns org.freedesktop.Notifications on the session bus and prints each Notify call as one
JSON line ({"time", "app", "title", "body"}) to standard output. Prints "ready" once the name
is owned. With --hang it answers no call at all, as a hung server does."""
import json
import sys
import time

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""

counter = 0
HANG = "--hang" in sys.argv[1:]
held = []  # calls a hung server never answers


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    global counter
    if HANG:
        held.append(invocation)
    if method == "Notify":
        app, _replaces, _icon, title, body, _actions, _hints, _timeout = params.unpack()
        counter += 1
        print(json.dumps({"time": time.time(), "app": app, "title": title, "body": body},
                         ensure_ascii=False), flush=True)
        if not HANG:
            invocation.return_value(GLib.Variant("(u)", (counter,)))
    elif HANG:
        pass
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("e2e-recorder", "velto", "1", "1.2")))
    else:
        invocation.return_value(None)


def main():
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    loop = GLib.MainLoop()

    def on_bus(conn, _name):
        conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_name(_conn, _name):
        print("ready", flush=True)

    def on_lost(_conn, _name):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()


if __name__ == "__main__":
    main()
