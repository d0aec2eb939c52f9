#!/usr/bin/python3
"""Listens, as a screen reader does, to what an application says over AT-SPI, and prints each event.

Usage: atspi_events.py APPLICATION_NAME

Registers for the events a reader speaks from (focus, the focused, selected, checked and showing states,
announcements, windows coming to the front), prints the line "ready" once it listens, then one JSON object
a line for each event of the application named: its type, detail1, the source's role, name, description,
its states of interest ("focused", "selected", "checked", "showing"), the text an announcement carries,
and the nearest alert, dialog or notification around the source (role and name), which a reader speaks
as the context of what has the keyboard. Runs until it is stopped.
"""

import json
import sys

import pyatspi

EVENTS = (
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:state-changed:checked",
    "object:state-changed:showing",
    "object:announcement",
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


def main():
    wanted = sys.argv[1]

    def on_event(event):
        source = event.source
        if source is None or application_name(source) != wanted:
            return
        try:
            states = source.getState()
            line = {
                "type": event.type,
                "detail1": event.detail1,
                "role": source.getRoleName(),
                "name": source.name or "",
                "description": source.description or "",
                "states": [name for name, state in STATES.items() if states.contains(state)],
                "text": event.any_data if isinstance(event.any_data, str) else "",
                "context": context_of(source),
            }
        except Exception:
            return
        print(json.dumps(line), flush=True)

    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
