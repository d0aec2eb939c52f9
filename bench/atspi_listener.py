#!/usr/bin/python3
"""Stands for a screen reader that runs beside an application: listens for the events Orca listens for,
walks the application's tree once as a reader does when it starts, prints "ready", then counts the events
that arrive for SECONDS and prints their number.

Usage: atspi_listener.py APPLICATION_NAME SECONDS
"""

import os
import sys
import time

import pyatspi
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "views"))
from atspi_tree import find_application  # noqa: E402


def walk(accessible):
    count = 1
    accessible.getState()
    accessible.name
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            count += walk(child)
    return count


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    events = [0]

    def counted(event):
        events[0] += 1

    pyatspi.Registry.registerEventListener(counted, "object:", "window:", "focus:")
    deadline = time.monotonic() + 30
    application = find_application(name)
    while application is None and time.monotonic() < deadline:
        time.sleep(0.2)
        application = find_application(name)
    if application is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 1
    print("ready %d" % walk(application), flush=True)
    events[0] = 0
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    print(events[0], flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
