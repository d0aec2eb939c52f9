#!/usr/bin/python3
"""Listens, as a screen reader does, to what an application says over AT-SPI, and prints each event.

Usage: atspi_events.py APPLICATION_NAME

Registers for the events a reader speaks from (focus, the focused, selected, checked and showing states,
announcements, windows coming to the front) and for the changes of names and descriptions, which a reader
also listens to (without them the names it reads stay those it first saw), prints the line "ready" once
it listens, then one JSON object a line for each event of the application named: its type, detail1, the
source's role, name, description, its states of interest ("focused", "selected", "checked", "showing"),
the text an announcement carries, the source's own text where it offers one (a combo box's value, as
Orca reads it), and the nearest alert, dialog or notification around the source (role and name), which a
reader speaks as the context of what has the keyboard. Runs until it is stopped.
"""

import json
import sys

import pyatspi
from gi.repository import GLib

EVENTS = (
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:state-changed:checked",
    "object:state-changed:showing",
    "object:announcement",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "window:activate",
)

STATES = {
    "focused": pyatspi.STATE_FOCUSED,
    "selected": pyatspi.STATE_SELECTED,
    "checked": pyatspi.STATE_CHECKED,
    "showing": pyatspi.STATE_SHOWING,
}

CONTEXT_ROLES = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG, pyatspi.ROLE_NOTIFICATION)


def application_name(accessible):
    try:
        application = accessible.getApplication()
        return application.name if application is not None else ""
    except Exception:
        return ""


def value_of(accessible):
    """The text the object offers through its text interface; empty when it offers none."""
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def context_of(accessible):
    """The nearest alert, dialog or notification around the object, the object itself included."""
    current = accessible
    for _ in range(64):
        if current is None:
            return None
        try:
            if current.getRole() in CONTEXT_ROLES:
                return {"role": current.getRoleName(), "name": current.name or "",
                        "description": current.description or ""}
            current = current.parent
        except Exception:
            return None
    return None


def describe(event_type, detail1, any_data, source):
    """The line printed for an event, read from its source now; None when the source is gone."""
    try:
        states = source.getState()
        return {
            "type": event_type,
            "detail1": detail1,
            "role": source.getRoleName(),
            "name": source.name or "",
            "description": source.description or "",
            "states": [name for name, state in STATES.items() if states.contains(state)],
            "text": any_data if isinstance(any_data, str) else "",
            "value": value_of(source),
            "context": context_of(source),
        }
    except Exception:
        return None


def main():
    wanted = sys.argv[1]
    # Read once the events already on their way have come in, as a reader reads them (Orca queues them
    # and reads their sources when it is idle): a name changed with an object's coming on screen is the
    # name read.
    pending = []

    def read_pending():
        while pending:
            line = describe(*pending.pop(0))
            if line is not None:
                print(json.dumps(line), flush=True)
        return False

    def on_event(event):
        source = event.source
        if source is None or application_name(source) != wanted:
            return
        if not pending:
            GLib.idle_add(read_pending)
        pending.append((event.type, event.detail1, event.any_data, source))

    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
