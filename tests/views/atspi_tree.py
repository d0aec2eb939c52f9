#!/usr/bin/python3
"""Reads an application's accessibility tree over AT-SPI, as a screen reader does, and prints it as JSON.

Usage: atspi_tree.py [--focused | --press NAME [--description TEXT]] APPLICATION_NAME [SECONDS]

Waits up to SECONDS (default 20) for the application to appear on the accessibility bus, then prints one
JSON list of the showing objects in reading order (depth first, children in order), each with its depth,
role, name, description, the states a reader acts on ("focused", "focusable", "checked", "active") and, for text
objects, the text they hold. Objects that are not showing, and what is under them, are left out, as a
screen reader leaves them out. With --focused the list holds only the object that has the keyboard focus
(empty when none has). With --press it waits, within the same time, for a showing object of that name
(and description) that can be pressed, does its press (or click, or toggle) action as a screen reader's user does, and prints
the list of that one object. Exits 1 when the application, or the object to press, never appears.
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
    "active": pyatspi.STATE_ACTIVE,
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


PRESS_ACTIONS = ("press", "click", "toggle", "activate")


def press_action(accessible):
    """The object's action interface and the index of its press (or click, toggle, activate); None when it
    has none."""
    try:
        actions = accessible.queryAction()
    except NotImplementedError:
        return None
    names = [actions.getName(index).lower() for index in range(actions.nActions)]
    for wanted in PRESS_ACTIONS:
        if wanted in names:
            return actions, names.index(wanted)
    return None


def pressable(accessible):
    return press_action(accessible) is not None


def press(accessible):
    """Does the object's press action; False when it has none."""
    found = press_action(accessible)
    return found is not None and found[0].doAction(found[1])


def find_showing(accessible, depth, name, description):
    """The first showing object, in reading order, of that name (and description) that can be pressed."""
    if depth > 1 and not accessible.getState().contains(pyatspi.STATE_SHOWING):
        return None
    if accessible.name == name and (description is None or accessible.description == description) \
            and pressable(accessible):
        return accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        found = find_showing(child, depth + 1, name, description) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    arguments = sys.argv[1:]
    focused_only = arguments[:1] == ["--focused"]
    if focused_only:
        arguments = arguments[1:]
    pressed_name = None
    pressed_description = None
    if arguments[:1] == ["--press"]:
        pressed_name = arguments[1]
        arguments = arguments[2:]
        if arguments[:1] == ["--description"]:
            pressed_description = arguments[1]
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
    if pressed_name is not None:
        target = find_showing(application, 0, pressed_name, pressed_description)
        while target is None and time.monotonic() < deadline:
            time.sleep(0.2)
            target = find_showing(application, 0, pressed_name, pressed_description)
        if target is None or not press(target):
            print("nothing named %r to press" % pressed_name, file=sys.stderr)
            return 1
        out = []
        walk(target, 2, out)
        json.dump(out[:1], sys.stdout)
        return 0
    out = []
    walk(application, 0, out)
    if focused_only:
        out = [node for node in out if "focused" in node["states"]][-1:]
    json.dump(out, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
