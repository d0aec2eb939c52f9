#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus from real hook inputs.

    seedcorpus.py OUTPUT FIXTURE.jsonl...

Each line of a fixture is one hook input as Claude Code sent it. It becomes one seed of OUTPUT/hookevent
(the request body alone) and one of OUTPUT/httprequest: the request the hook script posts, after the two
bytes of the server's port and the byte that picks how the parser is fed.
"""
import pathlib
import shutil
import sys

PORT = 49152


def request(body: bytes) -> bytes:
    head = (b"POST /hook HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (PORT, len(body)))
    return PORT.to_bytes(2, "big") + bytes([len(body) % 256]) + head + body


def main() -> int:
    output = pathlib.Path(sys.argv[1])
    for kind in ("hookevent", "httprequest"):
        shutil.rmtree(output / kind, ignore_errors=True)
        (output / kind).mkdir(parents=True)
    seeds = 0
    for fixture in map(pathlib.Path, sys.argv[2:]):
        for number, line in enumerate(fixture.read_bytes().splitlines()):
            if not line.strip():
                continue
            name = "%s-%d" % (fixture.stem, number)
            (output / "hookevent" / name).write_bytes(line)
            (output / "httprequest" / name).write_bytes(request(line))
            seeds += 1
    if seeds == 0:
        print("seedcorpus.py: no hook inputs in " + " ".join(sys.argv[2:]), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
