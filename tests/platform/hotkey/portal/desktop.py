#!/usr/bin/env python3
"""A stand-in desktop for the shortcuts portal: the backend that xdg-desktop-portal hands
org.freedesktop.portal.GlobalShortcuts calls to, plus a control interface through which a test
decides how the desktop answers and presses the bound shortcuts.

Control (bus name org.freedesktop.impl.portal.desktop.korvanel, path /org/korvanel/TestDesktop,
interface org.korvanel.TestDesktop):
  SetAnswer(s answer)  "accept", "change:TRIGGER" (binds under another trigger), "refuse" (the user
                       cancelled), "fail" (an error), "drop" (answers success but binds nothing)
  Press(s shortcut_id) / Release(s shortcut_id)  Activated / Deactivated on every open session
                       that bound that id; answers how many sessions were told
  State() -> s         JSON: every session with its app id, whether it is closed, what was bound
  CloseSessions() -> u the desktop ends every open session itself (Closed), as a desktop that
                       restarts or revokes the shortcuts does; answers how many it ended
"""
import json
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.korvanel"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/org/korvanel/TestDesktop"

XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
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
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.korvanel.TestDesktop">
    <method name="SetAnswer"><arg type="s" name="answer" direction="in"/></method>
    <method name="Press">
      <arg type="s" name="shortcut_id" direction="in"/><arg type="u" name="told" direction="out"/>
    </method>
    <method name="Release">
      <arg type="s" name="shortcut_id" direction="in"/><arg type="u" name="told" direction="out"/>
    </method>
    <method name="State"><arg type="s" name="state" direction="out"/></method>
    <method name="CloseSessions"><arg type="u" name="closed" direction="out"/></method>
  </interface>
</node>
"""

NODE = Gio.DBusNodeInfo.new_for_xml(XML)


def interface(name):
    return next(i for i in NODE.interfaces if i.name == name)


class Desktop:
    def __init__(self, connection):
        self.connection = connection
        self.answer = "accept"
        self.sessions = {}  # path -> {"app_id", "closed", "shortcuts": [...], "registration"}
        connection.register_object(PORTAL_PATH, interface("org.freedesktop.impl.portal.GlobalShortcuts"),
                                   self.on_portal_call, self.on_property, None)
        connection.register_object(CONTROL_PATH, interface("org.korvanel.TestDesktop"),
                                   self.on_control_call, None, None)

    def on_property(self, connection, sender, path, interface_name, name):
        return GLib.Variant("u", 1)

    def on_portal_call(self, connection, sender, path, interface_name, method, parameters, invocation):
        if method == "CreateSession":
            handle, session, app_id, options = parameters.unpack()
            registration = connection.register_object(
                session, interface("org.freedesktop.impl.portal.Session"),
                lambda *call: self.on_session_call(session, *call), self.on_property, None)
            self.sessions[session] = {"app_id": app_id, "closed": False, "shortcuts": [],
                                      "registration": registration}
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"session_id": GLib.Variant("s", session)})))
        elif method == "BindShortcuts":
            handle, session, shortcuts, parent, options = parameters.unpack()
            self.bind(invocation, session, shortcuts)
        elif method == "ListShortcuts":
            handle, session = parameters.unpack()
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": self.bound(session)})))

    def bound(self, session):
        state = self.sessions.get(session)
        shortcuts = state["shortcuts"] if state else []
        return GLib.Variant("a(sa{sv})", [
            (s["id"], {"description": GLib.Variant("s", s["description"]),
                       "trigger_description": GLib.Variant("s", s["trigger"])})
            for s in shortcuts])

    def bind(self, invocation, session, shortcuts):
        state = self.sessions.get(session)
        answer = self.answer
        if state is None or answer == "fail":
            invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
            return
        if answer == "refuse":
            invocation.return_value(GLib.Variant("(ua{sv})", (1, {})))
            return
        if answer != "drop":
            for shortcut_id, options in shortcuts:
                trigger = options.get("preferred_trigger", "")
                if answer.startswith("change:"):
                    trigger = answer[len("change:"):]
                state["shortcuts"].append({"id": shortcut_id, "description": options.get("description", ""),
                                           "preferred_trigger": options.get("preferred_trigger", ""),
                                           "trigger": trigger})
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": self.bound(session)})))

    def on_session_call(self, session, connection, sender, path, interface_name, method, parameters, invocation):
        if method == "Close":
            self.close(session)
            invocation.return_value(None)

    def close(self, session):
        state = self.sessions.get(session)
        if state is None or state["closed"]:
            return
        state["closed"] = True
        self.connection.unregister_object(state["registration"])

    def tell(self, signal, shortcut_id):
        told = 0
        stamp = GLib.get_real_time() // 1000
        for session, state in self.sessions.items():
            if state["closed"] or not any(s["id"] == shortcut_id for s in state["shortcuts"]):
                continue
            self.connection.emit_signal(None, PORTAL_PATH, "org.freedesktop.impl.portal.GlobalShortcuts", signal,
                                        GLib.Variant("(osta{sv})", (session, shortcut_id, stamp, {})))
            told += 1
        return told

    def on_control_call(self, connection, sender, path, interface_name, method, parameters, invocation):
        if method == "SetAnswer":
            (self.answer,) = parameters.unpack()
            invocation.return_value(None)
        elif method in ("Press", "Release"):
            (shortcut_id,) = parameters.unpack()
            signal = "Activated" if method == "Press" else "Deactivated"
            invocation.return_value(GLib.Variant("(u)", (self.tell(signal, shortcut_id),)))
        elif method == "CloseSessions":
            open_sessions = [path for path, state in self.sessions.items() if not state["closed"]]
            for session in open_sessions:
                self.connection.emit_signal(None, session, "org.freedesktop.impl.portal.Session", "Closed", None)
                self.close(session)
            invocation.return_value(GLib.Variant("(u)", (len(open_sessions),)))
        elif method == "State":
            sessions = [{"handle": path, "app_id": s["app_id"], "closed": s["closed"],
                         "shortcuts": [{k: v for k, v in x.items()} for x in s["shortcuts"]]}
                        for path, s in self.sessions.items()]
            invocation.return_value(GLib.Variant("(s)", (json.dumps(sessions),)))


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    Desktop(connection)

    def acquired(*_):
        # The one line a starter waits for before it starts the portal.
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(connection, BUS_NAME, Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
