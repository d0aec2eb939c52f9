#!/usr/bin/python3
"""Reads a text object of an application over AT-SPI by line and by word, with the calls Orca 43 makes.

Usage: atspi_text.py APPLICATION_NAME OBJECT_NAME PART

Finds the first showing object named OBJECT_NAME that offers text, finds PART in its text, and prints one
JSON object: "offset" (where PART starts), "run" (the attribute run getAttributeRun gives there, as
[start, end]: Orca builds a line from the runs that cover it), "line" (getTextAtOffset there with the
LINE_START boundary, as [text, start, end]) and "words" (getTextAtOffset with WORD_START at each offset of
PART, as [text, start, end] each, once a word: what a reader says moving word by word over PART). Exits 1 when there is no such object or part.
"""

import json
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "views"))
from atspi_tree import find_application  # noqa: E402


def find_text(accessible, depth, name):
    if depth > 1 and not accessible.getState().contains(pyatspi.STATE_SHOWING):
        return None
    if accessible.name == name:
        try:
            return accessible.queryText()
        except NotImplementedError:
            pass
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        found = find_text(child, depth + 1, name) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    application_name, object_name, part = sys.argv[1:4]
    deadline = time.monotonic() + 20.0
    text = None
    while text is None and time.monotonic() < deadline:
        application = find_application(application_name)
        text = find_text(application, 0, object_name) if application is not None else None
        if text is None:
            time.sleep(0.2)
    if text is None:
        print("no showing text named %r" % object_name, file=sys.stderr)
        return 1
    whole = text.getText(0, text.characterCount)
    offset = whole.find(part)
    if offset < 0:
        print("%r is not in the text" % part, file=sys.stderr)
        return 1
    _, run_start, run_end = text.getAttributeRun(offset, True)
    words = []
    for at in range(offset, offset + len(part)):
        word = list(text.getTextAtOffset(at, pyatspi.TEXT_BOUNDARY_WORD_START))
        if not words or words[-1] != word:
            words.append(word)
    json.dump({
        "offset": offset,
        "run": [run_start, run_end],
        "line": list(text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)),
        "words": words,
    }, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
