#!/usr/bin/env python3
"""A notification service of the test's own on a private session bus: it takes the name
org.freedesktop.Notifications, writes each Notify call it gets to LOG as a line of JSON, and
answers each only after DELAY seconds, writing {"replied": ID} then, so that a caller that waited
for the answer would be seen to.

    notification_service.py LOG DELAY

It writes "ready" on standard output once it holds the name, and runs until it is ended.
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, log, delay):
        super().__init__(bus, PATH)
        self.log = log
        self.delay = delay
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout,
               reply, error):
        shown = int(replaces_id) or self.last_id + 1
        self.last_id = max(self.last_id, shown)
        with open(self.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({
                "app_name": str(app_name), "replaces_id": int(replaces_id),
                "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                "actions": [str(a) for a in actions],
                "hints": {str(k): str(v) for k, v in hints.items()},
                "expire_timeout": int(timeout), "id": shown}) + "\n")

        def answer():
            with open(self.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"replied": shown}) + "\n")
            reply(dbus.UInt32(shown))
            return False
        GLib.timeout_add(int(self.delay * 1000), answer)

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ("quernix-test", "quernix", "1", "1.2")


def main():
    log, delay = sys.argv[1], float(sys.argv[2])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus, log, delay)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
