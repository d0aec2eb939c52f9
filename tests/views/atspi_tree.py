#!/usr/bin/python3
"""Reads an application's accessibility tree over AT-SPI, as a screen reader does, and prints it as JSON.

Usage: atspi_tree.py [--focused | --press NAME] APPLICATION_NAME [SECONDS]

Waits up to SECONDS (default 20) for the application to appear on the accessibility bus, then prints one
JSON list of the showing objects in reading order (depth first, children in order), each with its depth,
role, name, description, the states a reader acts on ("focused", "focusable", "checked") and, for text
objects, the text they hold. Objects that are not showing, and what is under them, are left out, as a
screen reader leaves them out. With --focused the list holds only the object that has the keyboard focus
(empty when none has). With --press NAME it first does the first action of the first showing object named
NAME that offers one (a button's press, as a screen reader's user presses it), then lists the tree as it was
before the press; it exits 1 when there is no such object. Exits 1 when the application never appears.
"""

import json
import sys
import time

import pyatspi


def find_application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == name:
            return application
    return None


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


STATES = {
    "focused": pyatspi.STATE_FOCUSED,
    "focusable": pyatspi.STATE_FOCUSABLE,
    "checked": pyatspi.STATE_CHECKED,
}


def walk(accessible, depth, out):
    states = accessible.getState()
    if depth > 1 and not states.contains(pyatspi.STATE_SHOWING):
        return
    out.append({
        "depth": depth,
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": [name for name, state in STATES.items() if states.contains(state)],
        "text": text_of(accessible),
    })
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, out)


def press(accessible, depth, name):
    """Does the first action of the first showing object named `name` under `accessible`; whether one was."""
    if depth > 1 and not accessible.getState().contains(pyatspi.STATE_SHOWING):
        return False
    if accessible.name == name:
        try:
            action = accessible.queryAction()
        except NotImplementedError:
            action = None
        if action is not None and action.nActions > 0:
            action.doAction(0)
            return True
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None and press(child, depth + 1, name):
            return True
    return False


def main():
    arguments = sys.argv[1:]
    focused_only = arguments[:1] == ["--focused"]
    if focused_only:
        arguments = arguments[1:]
    pressed = None
    if arguments[:1] == ["--press"]:
        pressed = arguments[1]
        arguments = arguments[2:]
    name = arguments[0]
    deadline = time.monotonic() + (float(arguments[1]) if len(arguments) > 1 else 20.0)
    application = find_application(name)
    while application is None and time.monotonic() < deadline:
        time.sleep(0.2)
        application = find_application(name)
    if application is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 1
    out = []
    walk(application, 0, out)
    if pressed is not None and not press(application, 0, pressed):
        print("nothing named %r to press" % pressed, file=sys.stderr)
        return 1
    if focused_only:
        out = [node for node in out if "focused" in node["states"]][-1:]
    json.dump(out, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
